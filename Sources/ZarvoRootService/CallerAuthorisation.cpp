#include "ZarvoRootService/CallerAuthorisation.h"

#include "ZarvoRootService/LogLine.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QVariantMap>

namespace zarvo {

namespace {

// The unix-process subject of polkit's CheckAuthorization, (sa{sv}).
struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// CheckAuthorizationFlags: the desktop's authentication agent may ask for a password.
constexpr uint allowUserInteraction = 1;
// Long enough for a person to type an administrator's password.
constexpr int polkitTimeLimitMs = 5 * 60 * 1000;

} // namespace

} // namespace zarvo

Q_DECLARE_METATYPE(zarvo::PolkitSubject)

namespace zarvo {

bool polkitAuthorises(const QString& action, const PeerIdentity& caller)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PolkitSubject>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    (void)registered;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const PolkitSubject subject { QStringLiteral("unix-process"),
        { { QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(caller.pid)) },
            { QStringLiteral("start-time"), QVariant::fromValue(static_cast<quint64>(caller.startTime)) },
            { QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(caller.uid)) } } };
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    message << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>())
            << allowUserInteraction << QString();
    const QDBusMessage reply = bus.call(message, QDBus::Block, polkitTimeLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const auto result = reply.arguments().constFirst().value<QDBusArgument>();
    if (result.currentSignature() != QLatin1String("(bba{ss})"))
        return false;
    bool authorised = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    return authorised;
}

CallerAuthorisation::CallerAuthorisation(
    QString serviceName, QList<MethodAuthorisation> table, AuthorityCheck authority, LogSink log)
    : m_serviceName(std::move(serviceName))
    , m_table(std::move(table))
    , m_authority(std::move(authority))
    , m_log(std::move(log))
{
}

const MethodAuthorisation* CallerAuthorisation::rule(const QString& method) const
{
    for (const MethodAuthorisation& entry : m_table) {
        if (method == QLatin1String(entry.method))
            return &entry;
    }
    return nullptr;
}

const char* CallerAuthorisation::neededAction(
    const QString& method, const PeerIdentity& caller, bool beyondOwn, bool& allowed) const
{
    allowed = false;
    const MethodAuthorisation* entry = rule(method);
    if (!entry)
        return nullptr;
    const bool needsAdministrator
        = entry->scope == CallerScope::administrator || (beyondOwn && entry->scope == CallerScope::ownOrAdministrator);
    if (!needsAdministrator) {
        allowed = entry->scope != CallerScope::own || !beyondOwn;
        return nullptr;
    }
    // Root is the administrator already.
    if (caller.uid == 0) {
        allowed = true;
        return nullptr;
    }
    return entry->action;
}

bool CallerAuthorisation::asksAuthority(const QString& method, const PeerIdentity& caller, bool beyondOwn) const
{
    bool allowed = false;
    return neededAction(method, caller, beyondOwn, allowed) != nullptr;
}

bool CallerAuthorisation::permits(const QString& method, const PeerIdentity& caller, bool beyondOwn) const
{
    bool allowed = false;
    if (const char* action = neededAction(method, caller, beyondOwn, allowed))
        allowed = m_authority && m_authority(QLatin1String(action), caller);
    if (!allowed && m_log)
        m_log(singleLogLine(m_serviceName + QStringLiteral(": refused ") + method + QStringLiteral(" for uid ")
            + QString::number(caller.uid) + QStringLiteral(": not authorized")));
    return allowed;
}

} // namespace zarvo
