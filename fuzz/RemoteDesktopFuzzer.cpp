#include "FuzzSupport.h"
#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/RemoteDesktop/FrameComposer.h"
#include "ZarvoClient/RemoteDesktop/FrameMessages.h"
#include "ZarvoClient/RemoteDesktop/PortalInput.h"

#include <algorithm>
#include <cstring>

namespace {

bool isPlainLine(const QString& text)
{
    return std::ranges::none_of(text, [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A broker frame; what it yields must be usable as it stands.
void brokerFrame(const QByteArray& frame)
{
    const zarvo::BrokerFrames::Inbound inbound = zarvo::BrokerFrames::parse(frame);
    if (const auto* relay = std::get_if<zarvo::BrokerFrames::SessionRelay>(&inbound)) {
        zarvo::fuzz::require(relay->port != 0, "a relay port is non-zero");
        zarvo::fuzz::require(!relay->token.isEmpty() && isPlainLine(relay->token), "a relay token is one plain line");
        zarvo::fuzz::require(
            !relay->sessionID.isEmpty() && !relay->host.isEmpty(), "a relay names its session and host");
    }
    if (const auto* peers = std::get_if<QList<zarvo::RDPPeer>>(&inbound)) {
        for (const zarvo::RDPPeer& peer : *peers)
            zarvo::fuzz::require(zarvo::RDPPeer::fromJson(peer.toJson()) == peer, "a peer round-trips");
    }
}

// A screen of the largest size only costs memory and time here; its bounds are what matter.
bool huge(const QJsonObject& header)
{
    return header.value(QStringLiteral("w")).toInt() > 1024 || header.value(QStringLiteral("h")).toInt() > 1024;
}

// The viewer's frame pipe as it arrives, cut where the input says, into a screen that is then published.
void framePipe(const QByteArray& stream)
{
    zarvo::FrameComposer composer;
    zarvo::FrameMessages messages;
    constexpr qsizetype cut = 4096;
    for (qsizetype at = 0; at < stream.size() && !messages.broken(); at += cut) {
        const qsizetype piece = std::min(cut, stream.size() - at);
        std::memcpy(messages.reserve(piece), stream.constData() + at, std::size_t(piece));
        messages.commit(piece);
        while (const auto message = messages.next()) {
            if (!huge(message->header))
                (void)composer.apply(message->header, message->payload);
        }
    }
    (void)composer.encoded();
    composer.prepareForChanges();
}

} // namespace

// The remote-desktop readers, picked by the first byte: the broker's frames and the peers in them, the
// viewer's input lines for the desktop portal, and the viewer's frame pipe.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = zarvo::fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        brokerFrame(input);
        break;
    case 1:
        for (const QByteArray& line : input.split('\n'))
            (void)zarvo::portalInputs(line);
        break;
    default:
        framePipe(input);
        break;
    }
    return 0;
}
