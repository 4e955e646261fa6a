/*
 * Supplies the fixed wording a user agrees to and builds the key under which that agreement is
 * recorded. The texts are constant, while the key varies with the assistant identity, so agreement
 * for one identity does not count for another. Both key() overloads meet in the one taking a
 * string, which adds the prefix.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"

namespace zarvo::OssiaDisclosure {

const QList<Point>& points()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The disclosure page shows the points in this order.
    static const QList<Point> list = {
        { QStringLiteral("Your messages go to your organisation, then to an AI provider"),
            QStringLiteral("Every question is sent, together with the conversation so far, to your organisation's "
                           "Zarvo server (/api/v1/client/ossia/chat). That server passes it to a third-party AI "
                           "provider chosen by your organisation, not to a model run by Zarvo.") },
        { QStringLiteral("What OSSIA can see"),
            QStringLiteral("Your messages, plus details about this computer she looks up to answer you: hardware, "
                           "disks, network adapters, installed and running applications, and your Zarvo protection "
                           "and scan results.") },
        { QStringLiteral("What she can never see"),
            QStringLiteral("Your Password Vault, your Secure Notes, your location, and any password or key. She has "
                           "no access to them and cannot be asked for them.") },
        { QStringLiteral("She cannot change anything"),
            QStringLiteral("In this version OSSIA can only read and explain. She cannot run programs, change "
                           "settings, or alter your protection.") },
        { QStringLiteral("Your organisation's server receives what you write"),
            QStringLiteral("Your questions, the conversation they belong to and the computer details OSSIA looks up "
                           "pass through your organisation's server, so its administrators may be able to read "
                           "them. The chat history is also kept encrypted on this computer.") },
    };
    return list;
}

QString introduction()
{
    return QStringLiteral("OSSIA is provided and managed by your organisation through Zarvo. An administrator can "
                          "turn it on or off at any time, and does not need your agreement to do either.");
}

QString withdrawNote()
{
    return QStringLiteral("You can withdraw your agreement at any time from within OSSIA.");
}

QString key(const QString& identity)
{
    // The prefix is part of the stored key: change it and agreements recorded under the old one no
    // longer match.
    return QStringLiteral("ossia.disclosure.1.4.0.") + (identity.isEmpty() ? QStringLiteral("default") : identity);
}

QString key(const std::optional<QString>& defaultConnectionID)
{
    // No connection gives "ossia.disclosure.1.4.0.device", but a connection that is present and
    // empty passes through value_or() unchanged and ends in "default".
    return key(defaultConnectionID.value_or(QStringLiteral("device")));
}

} // namespace zarvo::OssiaDisclosure
