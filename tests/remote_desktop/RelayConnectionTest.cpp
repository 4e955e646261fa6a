/*
 * Checks how awaitSharedScreen reads the line that the sharing side sends first over a relay, here
 * a local socket pair with relay[1] playing that side. A known line must give the matching
 * SharedScreen, while a closed, unknown or silent relay must give a notShared error with a
 * readable description. The bytes after the line have to stay in the socket for the code that
 * carries the screen.
 */
#include "ZarvoClient/RemoteDesktop/RelayConnection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace std::chrono_literals;

TEST(RelayConnectionTest, theViewingSideReadsTheSharingSidesLineAndSaysWhyNothingCame)
{
    const struct
    {
        const char* name;
        // An empty string is a different case from none: it sends no bytes but leaves the relay
        // open, so the reader meets silence instead of an end.
        std::optional<QByteArray> sent; // none: the sharing side closes without a word
        std::expected<SharedScreen, QString> outcome;
    } cases[] = {
        { "RDP", "zarvo-share rdp\nafter", SharedScreen::rdp },
        { "frames", "zarvo-share frames\nafter", SharedScreen::frames },
        { "frames, viewing only", "zarvo-share frames viewing-only\nafter", SharedScreen::framesViewingOnly },
        { "ended first", std::nullopt,
            std::unexpected(QStringLiteral("The other computer did not share its screen. Its side of the session "
                                           "ended first.")) },
        { "unknown way", "zarvo-share video\n",
            std::unexpected(QStringLiteral("The other computer did not share its screen. It shares screens in a way "
                                           "this version does not know; update Zarvo Client.")) },
        { "nobody chose", "",
            std::unexpected(QStringLiteral("The other computer did not share its screen. Nobody chose a screen to "
                                           "share there in time; ask again when the other person is ready.")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int relay[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
        if (c.sent)
            ASSERT_EQ(::send(relay[1], c.sent->constData(), size_t(c.sent->size()), MSG_NOSIGNAL), c.sent->size());
        else
            ::shutdown(relay[1], SHUT_WR);
        // Cases that expect an error get 50 ms because the silent one has to use up its whole
        // wait; cases that expect a line get 10 s, so a slow machine does not fail them.
        const auto screen = awaitSharedScreen(relay[0], c.outcome ? 10s : 50ms);
        ASSERT_EQ(screen.has_value(), c.outcome.has_value());
        if (screen) {
            EXPECT_EQ(*screen, *c.outcome);
            // What follows the line is left for whoever carries the screen.
            char next[5] = {};
            EXPECT_EQ(::recv(relay[0], next, sizeof next, 0), 5);
            EXPECT_EQ(QByteArray(next, 5), "after");
        } else {
            EXPECT_EQ(screen.error().code, RemoteDesktopError::Code::notShared);
            EXPECT_EQ(screen.error().description(), c.outcome.error());
        }
        ::close(relay[0]);
        ::close(relay[1]);
    }
}
