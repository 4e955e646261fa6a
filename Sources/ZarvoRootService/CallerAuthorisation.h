#pragma once

#include "ZarvoRootService/AuthorityQuestions.h"
#include "ZarvoRootService/LimitedLog.h"
#include "ZarvoRootService/PeerCredentials.h"
#include "ZarvoRootService/PerUserLimit.h"

#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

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

// Why a call is not made; each service answers it with its own refusal word.
enum class CallerRefusal {
    notAuthorized,
    tooManyQuestions, // the user's questions to polkit already waiting are as many as one user may have
    tooManyCalls, // the user's calls in flight are as many as one user may have
};

// Decides whether the caller may make a call; the one place a root service does so. A refusal is logged as
// one line naming the method, the caller's uid and the reason, through the service's LimitedLog: the same line at
// most once a minute, with the number held back told at the minute's end, so a user's flood of refused calls never
// floods the log.
class CallerAuthorisation final
{
public:
    using Decision = std::expected<void, CallerRefusal>;
    using Decided = std::function<void(const Decision& decision)>;

    // Questions one user may have waiting for an administrator at once.
    static constexpr int maxQuestionsPerUser = 2;

    // `serviceName` starts the log lines ("helper", "tunnel"); without an authority every call that needs an
    // administrator is refused.
    CallerAuthorisation(QString serviceName, QList<MethodAuthorisation> table,
        std::shared_ptr<AuthorityQuestions> authority, std::shared_ptr<LimitedLog> log);

    // The rule of a method, or none when the table has none.
    const MethodAuthorisation* rule(const QString& method) const;
    // A call that asks no authority, decided by its rule alone; one that would ask is refused (use decide()).
    // `beyondOwn`: the call reaches past the caller's own things (another user's or root's process, say).
    bool permits(const QString& method, const PeerIdentity& caller, bool beyondOwn) const;
    // Any call, without blocking: `decided` runs once on this thread, at once for a call its rule decides,
    // with polkit's answer for one that asks it; never when `connection` (the caller's) is destroyed first,
    // which withdraws the question. A user's question beyond maxQuestionsPerUser is refused at once.
    // Call on one thread, whose event loop delivers the answers.
    void decide(const QString& method, const PeerIdentity& caller, bool beyondOwn, const QObject& connection,
        Decided decided) const;
    // Logs the refusal of a call and answers it. Safe on any thread.
    std::unexpected<CallerRefusal> refuse(const QString& method, const PeerIdentity& caller, CallerRefusal why) const;

private:
    // The polkit action the call needs, or none when the rule alone decides it (`allowed` then says how).
    const char* neededAction(const QString& method, const PeerIdentity& caller, bool beyondOwn, bool& allowed) const;

    QString m_serviceName;
    QList<MethodAuthorisation> m_table;
    std::shared_ptr<AuthorityQuestions> m_authority;
    std::shared_ptr<LimitedLog> m_log;
    PerUserLimit m_questions { maxQuestionsPerUser };
    std::unique_ptr<QObject> m_waiting; // parent of each question's watch on its caller's connection
};

} // namespace zarvo
