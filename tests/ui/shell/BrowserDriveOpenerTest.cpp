#include "ZarvoClient/UI/Shell/BrowserDriveOpener.h"

#include <QList>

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
        opener.open(address);
        EXPECT_EQ(launched, c.opened ? QList { address } : QList<QUrl> {});
    }
}

} // namespace
} // namespace zarvo
