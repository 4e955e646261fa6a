#include "FuzzSupport.h"
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoTunnelKit/TunnelConfiguration.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonDocument>

// A stream a local client writes to a root service: the frame decoding, then each frame as the helper and
// the tunnel service check a request's arguments, and as the client reads the tunnel service's pushed totals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream = zarvo::fuzz::bytes(data, size);
    zarvo::FrameReader reader;
    // Split in two, as a stream may arrive.
    const qsizetype half = stream.size() / 2;
    reader.append(stream.left(half));
    for (int round = 0; round < 2; ++round) {
        while (true) {
            const auto frame = reader.next();
            if (!frame || !*frame)
                break;
            const QJsonObject& object = **frame;
            (void)zarvo::helperFrameId(object);
            if (const auto call = zarvo::decodeHelperRequest(object))
                (void)zarvo::encodeHelperReply(call->id, {});
            (void)zarvo::decodeHelperReply(object);
            (void)zarvo::TunnelServiceProtocol::SavedConfiguration::fromJson(object);
            (void)zarvo::TunnelServiceProtocol::trafficTotals(object);
            (void)zarvo::TunnelConfiguration::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        reader.append(stream.mid(half));
    }
    (void)zarvo::TunnelConfiguration::fromJson(stream);
    return 0;
}
