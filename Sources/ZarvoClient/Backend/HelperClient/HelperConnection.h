#pragma once

#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// The answer to one request: the helper's reply, or the text of the connection failure that ended it.
using HelperOutcome = std::expected<HelperReply, QString>;

// One request in flight. Whoever waits reads the outcome only after it was set; a late outcome after the
// waiter gave up changes nothing.
class PendingHelperCall final
{
public:
    void complete(HelperOutcome outcome);
    std::optional<HelperOutcome> waitFor(std::chrono::milliseconds timeLimit);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<HelperOutcome> m_outcome;
};

// One connection to the helper's socket, shared by every caller. A reader thread matches replies to
// requests by id. When the helper closes the connection (or refuses the client), every request in flight
// fails with the reason and `onClosed` runs, so the owner can drop the connection and make a new one later.
class HelperConnection final
{
public:
    struct Shared;

    // The text of the system's error when the socket cannot be reached.
    static std::expected<std::shared_ptr<HelperConnection>, QString> open(
        const QString& socketPath, std::function<void()> onClosed);
    ~HelperConnection();

    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    std::shared_ptr<PendingHelperCall> send(HelperMethod method, const QJsonObject& arguments);

private:
    explicit HelperConnection(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace zarvo
