#pragma once

#include "ZarvoRootService/AuthorityQuestions.h"

#include <QHash>
#include <QObject>

#include <memory>

class QDBusPendingCallWatcher;

namespace zarvo {

// polkit on the system bus: CheckAuthorization for the caller's unix-process (pid, start time and uid),
// allowing interaction so the desktop can ask for an administrator's password, as an asynchronous call
// with a cancellation id of its own; a withdrawn question, or one polkit leaves unanswered past the time
// limit, is cancelled with CancelCheckAuthorization.
class PolkitAuthority final : public AuthorityQuestions
{
public:
    PolkitAuthority();
    ~PolkitAuthority() override;
    PolkitAuthority(const PolkitAuthority&) = delete;
    PolkitAuthority& operator=(const PolkitAuthority&) = delete;

    Question ask(const QString& action, const PeerIdentity& caller, Answer answer) override;
    void withdraw(Question question) override;

private:
    struct Pending
    {
        QDBusPendingCallWatcher* watcher = nullptr;
        QString cancellationId;
        Answer answer;
    };

    void answered(Question question);
    static void cancel(const QString& cancellationId);

    Question m_lastQuestion = 0;
    QHash<Question, Pending> m_pending;
    std::unique_ptr<QObject> m_context; // delivers the answers; refused ones with no bus come through it too
};

} // namespace zarvo
