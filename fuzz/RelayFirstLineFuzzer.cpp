#include "FuzzSupport.h"
#include "ZarvoClient/RemoteDesktop/RelayConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

using namespace zarvo;

QByteArray announced(SharedScreen screen)
{
    int pair[2];
    fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair is made");
    fuzz::require(announceSharedScreen(pair[0], screen).has_value(), "a screen is announced");
    ::close(pair[0]);
    QByteArray line;
    std::array<char, 256> buffer {};
    for (ssize_t got = 0; (got = ::read(pair[1], buffer.data(), buffer.size())) > 0;)
        line.append(buffer.data(), got);
    ::close(pair[1]);
    return line;
}

} // namespace

// What the sharing side (or anyone on the relay's way) sends first. The viewing side takes one of the known lines
// or refuses, and reads nothing past the line: what follows belongs to the screen's own protocol.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Within what a socket pair's buffer holds without a reader.
    const QByteArray sent = fuzz::bytes(data, std::min<std::size_t>(size, 16 * 1024));
    int pair[2];
    fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair is made");
    fuzz::require(::write(pair[0], sent.constData(), size_t(sent.size())) == sent.size(), "the bytes are sent");
    ::close(pair[0]);
    const auto screen = awaitSharedScreen(pair[1], std::chrono::seconds(5));
    QByteArray left;
    std::array<char, 4096> buffer {};
    for (ssize_t got = 0; (got = ::read(pair[1], buffer.data(), buffer.size())) > 0;)
        left.append(buffer.data(), got);
    ::close(pair[1]);
    const qsizetype taken = sent.size() - left.size();
    fuzz::require(sent.endsWith(left), "the line is read from the start");
    if (screen) {
        const QByteArray line = announced(*screen);
        fuzz::require(sent.startsWith(line) && taken == line.size(), "a screen is taken from its line alone");
    } else {
        fuzz::require(taken <= 65, "a refused line is read no further than its limit");
    }
    return 0;
}
