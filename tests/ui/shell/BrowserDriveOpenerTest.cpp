/*
 * Checks which addresses BrowserDriveOpener hands to its launcher and when it reports a problem
 * instead. The launcher is a lambda given to the constructor, so no real browser starts, and its
 * return value plays the part of a browser that did or did not open.
 */
#include "ZarvoClient/UI/Shell/BrowserDriveOpener.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(BrowserDriveOpenerTest, only_web_addresses_reach_the_browser)
{
    const struct
    {
        const char* address;
        bool opened;
    } cases[] = {
        { "http://drive.corp.internal:8001/session?token=abc", true },
        { "HTTPS://drive.corp.internal/s?token=a%20b", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "tessarivane://auth/callback", false },
        { "http:///no-host", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QList<QUrl> launched;
        BrowserDriveOpener opener([&](const QUrl& address) {
            launched.append(address);
            return true;
        });
        const QUrl address(QString::fromLatin1(c.address));
        QStringList problems;
        opener.open(address, [&](const QString& problem) { problems.append(problem); });
        EXPECT_EQ(launched, c.opened ? QList { address } : QList<QUrl> {});
        // Exactly one of the two outcomes happens for each address: a launch with no report, or
        // one report with no launch.
        EXPECT_EQ(problems.size(), c.opened ? 0 : 1);
    }
}

TEST(BrowserDriveOpenerTest, a_browser_that_does_not_start_is_reported_with_what_to_do)
{
    BrowserDriveOpener opener([](const QUrl&) { return false; });
    QStringList problems;
    opener.open(QUrl(QStringLiteral("https://drive.corp.internal/")),
        [&](const QString& problem) { problems.append(problem); });
    EXPECT_EQ(problems,
        QStringList { QStringLiteral("No web browser could open the page. Set a default web browser in your "
                                     "desktop's settings, then try again.") });
}

} // namespace
} // namespace zarvo
