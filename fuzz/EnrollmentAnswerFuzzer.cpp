#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Management/EnrollmentAnswer.h"
#include "ZarvoFoundation/PathComponent.h"

#include <QUrl>

#include <algorithm>

namespace {

// The id goes into a URL path and names files: a "%" would start an escape, a blank or a backslash would read
// differently in a path, a log line or a shell.
bool segmentCharacter(QChar character)
{
    return character != u'%' && character != u'\\' && !character.isSpace();
}

} // namespace

// The management server's answer to an enrolment: the first two bytes are the HTTP status, the third picks
// wss or ws, the rest is the body. What is taken must be usable as a file name and a socket address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int status = (data[0] << 8 | data[1]) % 600;
    const bool secure = data[2] & 1;
    const QString host = QStringLiteral("tower.acme.example");
    const auto result
        = zarvo::EnrollmentAnswer::interpret(status, zarvo::fuzz::bytes(data + 3, size - 3), host, secure);
    if (!result)
        return 0;
    const QString& device = result->deviceID;
    zarvo::fuzz::require(zarvo::PathComponent::isSafe(device), "a device id is one safe file name");
    zarvo::fuzz::require(
        std::ranges::all_of(device, segmentCharacter), "a device id holds no escape, blank or backslash");
    // Placed as the socket path's last segment, it reads back as itself: no query, fragment or escape begins.
    const QUrl defaultSocket(QStringLiteral("ws://") + host + QStringLiteral("/api/v1/client/ws/") + device);
    zarvo::fuzz::require(defaultSocket.isValid() && !defaultSocket.hasQuery() && !defaultSocket.hasFragment()
            && defaultSocket.path(QUrl::FullyDecoded) == QStringLiteral("/api/v1/client/ws/") + device,
        "a device id is the socket path's last segment as it is");
    // Read as the socket reads it.
    const QUrl socket(result->wsURL);
    zarvo::fuzz::require(socket.isValid() && (socket.scheme() == u"wss" || socket.scheme() == u"ws"),
        "the socket address is a WebSocket address");
    zarvo::fuzz::require(socket.host() == host, "the socket goes to the server enrolled with");
    return 0;
}
