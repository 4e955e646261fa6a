#pragma once

#include "ZarvoRootService/PeerCredentials.h"

#include <QList>
#include <QString>

#include <functional>

namespace zarvo {

// Who may call a method of a root service. Every method of a service has one rule in the service's table;
// a method without a rule is refused.
enum class CallerScope {
    anyone, // any admitted client: answers that reveal nothing of another user
    own, // the caller's own things only
    ownOrAdministrator, // the caller's own things; beyond them, only with an administrator's authorisation
    administrator, // machine-wide: only with an administrator's authorisation
};

struct MethodAuthorisation
{
    const char* method; // the name on the wire
    CallerScope scope;
    const char* action = nullptr; // the polkit action that stands for an administrator's authorisation
};

// Whether the process may do what the action stands for; false whenever that cannot be learnt.
using AuthorityCheck = std::function<bool(const QString& action, const PeerIdentity& caller)>;

// Asks polkit on the system bus (CheckAuthorization for the caller's unix-process: pid, start time and uid),
// allowing interaction so the desktop can ask for an administrator's password. Blocks until polkit
// answers; false when polkit is not reachable or says no.
bool polkitAuthorises(const QString& action, const PeerIdentity& caller);

// Decides, before anything of a call runs, whether the caller may make it; the one place a root service
// does so. A refusal is logged as one line naming the method and the caller's uid.
class CallerAuthorisation final
{
public:
    using LogSink = std::function<void(const QString& line)>;

    // `serviceName` starts the log lines ("helper", "tunnel").
    CallerAuthorisation(QString serviceName, QList<MethodAuthorisation> table, AuthorityCheck authority, LogSink log);

    // The rule of a method, or none when the table has none.
    const MethodAuthorisation* rule(const QString& method) const;
    // Whether deciding this call waits for polkit (which may wait for a person): decide it on a worker then.
    bool asksAuthority(const QString& method, const PeerIdentity& caller, bool beyondOwn) const;
    // `beyondOwn`: the call reaches past the caller's own things (another user's or root's process, say).
    bool permits(const QString& method, const PeerIdentity& caller, bool beyondOwn) const;

private:
    // The polkit action the call needs, or none when the rule alone decides it (`allowed` then says how).
    const char* neededAction(const QString& method, const PeerIdentity& caller, bool beyondOwn, bool& allowed) const;

    QString m_serviceName;
    QList<MethodAuthorisation> m_table;
    AuthorityCheck m_authority;
    LogSink m_log;
};

} // namespace zarvo
