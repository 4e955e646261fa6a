/*
 * Decides from a table of scopes whether a caller may use a method. neededAction sorts each call
 * into allowed, refused or needing an administrator. For the last, permits refuses at once, while
 * decide asks the authority and reports through its callback when the answer comes. Refusals from
 * both go through refuse, which logs them if there is a log.
 */
#include "ZarvoRootService/CallerAuthorisation.h"

namespace zarvo {

namespace {

QString reasonText(CallerRefusal why)
{
    switch (why) {
    case CallerRefusal::notAuthorized:
        return QStringLiteral("not authorized");
    case CallerRefusal::tooManyQuestions:
        return QStringLiteral("too many questions waiting for an administrator");
    case CallerRefusal::tooManyCalls:
        return QStringLiteral("too many calls in flight");
    }
    return {};
}

} // namespace

CallerAuthorisation::CallerAuthorisation(QString serviceName, QList<MethodAuthorisation> table,
    std::shared_ptr<AuthorityQuestions> authority, std::shared_ptr<LimitedLog> log)
    : m_serviceName(std::move(serviceName))
    , m_table(std::move(table))
    , m_authority(std::move(authority))
    , m_log(std::move(log))
    , m_waiting(std::make_unique<QObject>())
{
}

const MethodAuthorisation* CallerAuthorisation::rule(const QString& method) const
{
    // The first entry wins if a method is listed twice.
    for (const MethodAuthorisation& entry : m_table) {
        if (method == QLatin1String(entry.method))
            return &entry;
    }
    return nullptr;
}

// A returned action means an administrator must agree; null leaves the verdict in allowed, which
// stays false for a method not in the table. With beyondOwn set and scope ownOrAdministrator, uid
// 1000 gets the action and uid 0 gets null with allowed true. With scope own, beyondOwn is refused
// even for uid 0.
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

bool CallerAuthorisation::permits(const QString& method, const PeerIdentity& caller, bool beyondOwn) const
{
    bool allowed = false;
    if (neededAction(method, caller, beyondOwn, allowed) || !allowed) {
        (void)refuse(method, caller, CallerRefusal::notAuthorized);
        return false;
    }
    return true;
}

void CallerAuthorisation::decide(
    const QString& method, const PeerIdentity& caller, bool beyondOwn, const QObject& connection, Decided decided) const
{
    bool allowed = false;
    const char* action = neededAction(method, caller, beyondOwn, allowed);
    // Here decided runs before decide returns. With an action but no authority to ask, allowed is
    // still false, so the call is refused.
    if (!action || !m_authority) {
        decided(allowed ? Decision {} : Decision(refuse(method, caller, CallerRefusal::notAuthorized)));
        return;
    }
    // Moved into the answer callback below, so the slot is held as long as that callback exists.
    PerUserLimit::Slot slot = m_questions.take(caller.uid);
    if (!slot) {
        decided(refuse(method, caller, CallerRefusal::tooManyQuestions));
        return;
    }
    // Goes with the answer, or withdraws the question when the caller's connection goes first.
    auto* waiting = new QObject(m_waiting.get());
    // Shared because the handler below is connected before ask has returned the question it would
    // withdraw.
    auto question = std::make_shared<AuthorityQuestions::Question>();
    QObject::connect(&connection, &QObject::destroyed, waiting, [authority = m_authority, question, waiting] {
        authority->withdraw(*question);
        waiting->deleteLater();
    });
    *question = m_authority->ask(QLatin1String(action), caller,
        [this, method, caller, decided = std::move(decided), slot = std::move(slot), waiting](bool authorised) {
            // Removes the handler on the connection's end before decided runs, so a connection
            // that ends from then on does not withdraw a question already answered.
            delete waiting;
            decided(authorised ? Decision {} : Decision(refuse(method, caller, CallerRefusal::notAuthorized)));
        });
}

std::unexpected<CallerRefusal> CallerAuthorisation::refuse(
    const QString& method, const PeerIdentity& caller, CallerRefusal why) const
{
    if (!m_log)
        return std::unexpected(why);
    // The line names no argument of the call: it is its own kind.
    const QString line = m_serviceName + QStringLiteral(": refused ") + method + QStringLiteral(" for uid ")
        + QString::number(caller.uid) + QStringLiteral(": ") + reasonText(why);
    m_log->write(QString::number(caller.uid), line, line);
    return std::unexpected(why);
}

} // namespace zarvo
