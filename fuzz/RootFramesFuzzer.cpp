/*
 * Feeds one arbitrary byte stream through the frame reader and aborts the run's assumptions
 * through require when a result is inconsistent. The stream is read three times with different
 * piece sizes, and all three must give the same frames and the same error. Frames read before an
 * error are still kept, and each then goes through the helper and tunnel decoders, where whatever
 * is accepted must survive being encoded and decoded again. The raw stream is also tried as a
 * configuration by itself.
 */
#include "FuzzSupport.h"
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoTunnelKit/TunnelConfiguration.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonDocument>

namespace {

using zarvo::fuzz::require;

// What one pass over a stream gave. The defaulted comparison covers both the frames and the error,
// so two passes match only if they also fail alike.
struct Read
{
    QList<QJsonObject> frames;
    std::optional<zarvo::FrameError> error;
    bool operator==(const Read&) const = default;
};

// The frames of a stream that arrives in the pieces given, up to the first error.
Read readInPieces(const QByteArray& stream, qsizetype pieceBytes)
{
    // One reader lives through all pieces, as a frame may begin in one and end in a later one. The
    // piece size must be above zero, or the loop would never advance.
    zarvo::FrameReader reader;
    Read read;
    for (qsizetype at = 0; at < stream.size() && !read.error; at += pieceBytes) {
        reader.append(stream.mid(at, pieceBytes));
        // One piece can complete several frames, so the reader is drained before the next piece is
        // appended.
        while (true) {
            const auto frame = reader.next();
            if (!frame) {
                read.error = frame.error();
                require(reader.next() == frame, "a broken stream stays broken");
                break;
            }
            // A result without an error but also without a frame means more bytes are needed.
            if (!*frame)
                break;
            read.frames.append(**frame);
        }
        require(reader.pending() <= stream.size(), "a reader keeps no more than it was given");
    }
    return read;
}

void checkFrame(const QJsonObject& object)
{
    const auto encoded = zarvo::encodeFrame(object);
    require(encoded.has_value(), "a frame that was read can be written");
    zarvo::FrameReader again;
    again.append(*encoded);
    const auto reread = again.next();
    // Nothing may stay pending, so the encoder cannot write bytes beyond the frame.
    require(reread && *reread && **reread == object && again.pending() == 0, "a frame reads back as written");

    if (const auto call = zarvo::decodeHelperRequest(object)) {
        require(zarvo::helperFrameId(object) == call->id, "a call is answered under its id");
        const auto& info = zarvo::helperMethodInfo(call->method);
        // Only unlisted arguments fail here; a listed one that is absent passes.
        for (auto argument = call->arguments.begin(); argument != call->arguments.end(); ++argument)
            require(
                std::any_of(info.arguments.begin(), info.arguments.end(),
                    [&](const zarvo::HelperArgument& known) { return argument.key() == QLatin1String(known.name); }),
                "a call carries only its method's arguments");
        const auto again
            = zarvo::decodeHelperRequest(zarvo::encodeHelperRequest(call->id, call->method, call->arguments));
        require(again && again->id == call->id && again->method == call->method && again->arguments == call->arguments,
            "a call reads back as the client writes it");
    }
    if (const auto reply = zarvo::decodeHelperReply(object)) {
        const auto written = zarvo::encodeHelperReply(reply->first, reply->second);
        require(written.has_value(), "a reply that was read can be written");
        zarvo::FrameReader reader;
        reader.append(*written);
        const auto read = reader.next();
        require(read && *read && reader.pending() == 0 && zarvo::decodeHelperReply(**read) == reply,
            "a reply reads back as written");
    }
    if (const auto saved = zarvo::TunnelServiceProtocol::SavedConfiguration::fromJson(object))
        require(zarvo::TunnelServiceProtocol::SavedConfiguration::fromJson(saved->toJson()) == saved,
            "a saved configuration reads back as written");
    if (const auto totals = zarvo::TunnelServiceProtocol::trafficTotals(object))
        require(zarvo::TunnelServiceProtocol::trafficTotals(
                    zarvo::TunnelServiceProtocol::trafficEvent(totals->first, totals->second))
                == totals,
            "traffic totals read back as sent");
}

void checkConfiguration(const QByteArray& json)
{
    const auto configuration = zarvo::TunnelConfiguration::fromJson(json);
    if (!configuration)
        return;
    // The size is that of the text accepted, so a longer text has to be refused by the parser.
    require(json.size() <= zarvo::TunnelConfiguration::maxJsonBytes, "a configuration is small");
    require(zarvo::TunnelConfiguration::fromJson(configuration->toJson()) == configuration,
        "a configuration reads back as written");
    require(
        zarvo::TunnelConfiguration::fromProviderConfiguration(configuration->providerConfiguration()) == configuration,
        "a configuration travels as the provider dictionary");
}

} // namespace

// A stream a local client writes to a root service: the frame decoding, then each frame as the helper and
// the tunnel service check a request's arguments, and as the client reads the tunnel service's pushed totals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream = zarvo::fuzz::bytes(data, size);
    const Read whole = readInPieces(stream, std::max<qsizetype>(stream.size(), 1));
    // Halving 7 bytes gives pieces of 3, 3 and 1; a single byte halves to 0, which is raised to 1.
    require(
        readInPieces(stream, std::max<qsizetype>(stream.size() / 2, 1)) == whole && readInPieces(stream, 3) == whole,
        "a stream reads the same however it arrives");
    for (const QJsonObject& object : whole.frames) {
        checkFrame(object);
        checkConfiguration(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    checkConfiguration(stream);
    return 0;
}
