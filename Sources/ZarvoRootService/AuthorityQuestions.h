#pragma once

#include "ZarvoRootService/PeerCredentials.h"

#include <QString>

#include <functional>

namespace zarvo {

// Asks an authority (polkit) whether a caller may do what an action stands for, without waiting for the
// answer, which may take as long as a person takes to type a password. Used on one thread, whose event
// loop delivers the answers.
class AuthorityQuestions
{
public:
    using Question = quint64;
    using Answer = std::function<void(bool authorised)>;

    virtual ~AuthorityQuestions() = default;

    // `answer` runs once, later, on this thread: false whenever the authority cannot be reached or does not
    // answer in time. Never when the question was withdrawn first.
    virtual Question ask(const QString& action, const PeerIdentity& caller, Answer answer) = 0;
    // Nobody waits for the answer any more (the caller went away): the authority is told to stop asking.
    virtual void withdraw(Question question) = 0;
};

} // namespace zarvo
