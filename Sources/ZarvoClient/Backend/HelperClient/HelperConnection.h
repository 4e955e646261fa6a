#pragma once

#include "ZarvoClient/Backend/HelperClient/HelperConnectionError.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>

namespace zarvo {

class FrameChannel;

// The answer to one request: the helper's reply, or why the connection gave none.
using HelperOutcome = std::expected<HelperReply, HelperConnectionError>;

// One connection to the helper's socket, shared by every caller: a FrameChannel, whose own thread
// ("HelperConnection") reads the replies and matches them to the requests by id. When the helper closes
// the connection (or refuses the client, or sends a frame that is no reply), every request in flight fails
// with the reason and the connection stays closed: isOpen() tells the owner to make a new one.
class HelperConnection final
{
public:
    static std::expected<std::unique_ptr<HelperConnection>, HelperConnectionError> open(
        const QString& socketPath, std::chrono::milliseconds timeLimit = std::chrono::seconds(5));
    ~HelperConnection();

    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Blocks until the reply, the connection's end or the time limit; never on the connection's thread.
    HelperOutcome call(HelperMethod method, const QJsonObject& arguments, std::chrono::milliseconds timeLimit);
    bool isOpen() const;

private:
    explicit HelperConnection(std::unique_ptr<FrameChannel> channel);

    std::unique_ptr<FrameChannel> m_channel;
};

} // namespace zarvo
