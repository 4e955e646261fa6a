/*
 * Takes each frame from an admitted connection, decodes it into a call and hands it to the service
 * along with a reply that can be used once. When the service turns a call away for its user's
 * limit, refuseOverCap() answers or counts it per connection in m_overCap, and the next call taken
 * resets that count.
 */
#include "ZarvoHelper/Core/HelperServer.h"

#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelperProtocol/Refusal.h"

namespace zarvo {

HelperServer::HelperServer(ClientAdmission admission, std::shared_ptr<const HelperService> service)
    : m_service(std::move(service))
    , m_server(QStringLiteral("helper"), std::move(admission), &HelperLog::write)
{
    m_server.setRequestHandler([this](const AdmittedClient& client, FrameChannel& channel, const QJsonObject& frame) {
        dispatch(client, channel, frame);
    });
}

void HelperServer::dispatch(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& frame)
{
    const std::optional<std::uint64_t> id = helperFrameId(frame);
    // Without an id no reply could be matched to the request, so the connection is closed instead.
    if (!id) {
        channel.close({ ChannelError::Code::brokenFrame, QStringLiteral("a frame that is no request") });
        return;
    }
    // Replies may come from any thread, also after the connection is gone; a reply that cannot be framed
    // ends the connection.
    auto reply = std::make_shared<ReplyOnce>(
        [writer = channel.writer(), id](std::int32_t code, QByteArrayView message, ReplyOnce::Message kind) {
            auto frame = kind == ReplyOnce::Message::lines ? encodeHelperLinesReply(*id, code, message)
                                                           : encodeHelperReply(*id, code, message);
            if (!frame)
                writer.close({ ChannelError::Code::tooLarge, frame.error().description() });
            else
                (void)writer.sendFrame(std::move(*frame));
        });
    // A request that cannot be decoded is answered with its error and leaves the connection's
    // count as it was.
    const auto call = decodeHelperRequest(frame);
    if (!call)
        (*reply)(1, call.error().word());
    else if (!m_service->handle(*call, client, reply, channel))
        refuseOverCap(channel, reply);
    else if (const auto refused = m_overCap.find(&channel); refused != m_overCap.end())
        *refused = notRefused;
}

void HelperServer::refuseOverCap(FrameChannel& channel, const SharedReply& reply)
{
    auto refused = m_overCap.find(&channel);
    // The entry stays until the channel closes, even after a reset, so closed is connected once
    // for each channel. Removing it then keeps a later channel at the same address from inheriting
    // the count.
    if (refused == m_overCap.end()) {
        refused = m_overCap.insert(&channel, notRefused);
        connect(&channel, &FrameChannel::closed, this, [this, key = &channel] { m_overCap.remove(key); });
    }
    // The answered refusal sets the count to 0, the next 16 calls raise it to 16 in silence, and
    // the 17th closes the connection.
    if (*refused == notRefused) {
        *refused = 0;
        (*reply)(1, Refusals::word(Refusal::tooManyCalls));
    } else if (++*refused > maxUnansweredCalls) {
        channel.close({ ChannelError::Code::refused, Refusals::word(Refusal::tooManyCalls) });
    }
}

} // namespace zarvo
