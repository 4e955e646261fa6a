/*
 * Drives AppDelegate with text messages and with the key-value data of banner responses, and reads
 * the outcome from its signals. Each table row gets a fresh delegate and fresh spies, so a signal
 * count belongs to that row alone. The client log is different: it carries over from row to row,
 * so the message test compares it with a running total.
 */
#include "ZarvoClient/UI/Shell/AppDelegate.h"
#include "ClientLogText.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Passed to every delegate as its test for vault widgets. No case below asks for either of these
// two ids, so the requests seen here are those for ordinary widgets.
bool isVaultWidget(const QString& widgetId)
{
    return widgetId == "password-vault" || widgetId == "secure-notes";
}

} // namespace

TEST(AppDelegate, message_authUrlsAreLoggedAndPassedOnOthersIgnored)
{
    const struct
    {
        const char* name;
        QString message;
        int callbacks;
        int activations;
    } cases[] = {
        { "auth URL with path and query", "tessarivane://auth/callback?code=abc&state=1", 1, 0 },
        { "same scheme, other first part", "tessarivane://billing/auth/x", 0, 0 },
        { "other scheme", "https://auth/callback", 0, 0 },
        { "activate", "activate", 0, 1 },
        { "anything else", "Activate", 0, 0 },
    };
    // Only the first row is a callback, so the expected log count becomes 1 there and must stay 1
    // through the other rows; a line logged for an ignored message would raise it.
    int logged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate delegate(isVaultWidget);
        QSignalSpy callbacks(&delegate, &AppDelegate::authCallbackReceived);
        QSignalSpy activations(&delegate, &AppDelegate::activationRequested);
        delegate.handleMessage(c.message);
        ASSERT_EQ(callbacks.count(), c.callbacks);
        if (c.callbacks) {
            EXPECT_EQ(callbacks.at(0).at(0).toString(), c.message);
        }
        EXPECT_EQ(activations.count(), c.activations);
        logged += c.callbacks;
        EXPECT_EQ(test::clientLogText().count("Received an auth callback URL"), logged);
    }
    // The callback's query carries a sign-in code, so the log may say that a URL came but must not
    // quote it.
    EXPECT_FALSE(test::clientLogText().contains("code=abc"));
}

TEST(AppDelegate, bannerActions_eachAsksForItsWindowOrRoute)
{
    const struct
    {
        const char* name;
        QMap<QString, QString> userInfo;
        int activations;
        QList<AppRoute> routes;
        QStringList widgets;
    } cases[] = {
        { "focus-app", { { "action", "focus-app" } }, 1, {}, {} },
        { "open-updates", { { "action", "open-updates" } }, 1, { AppRoute::app(AppPage::settings) }, {} },
        { "open-protection-rules", { { "action", "open-protection-rules" } }, 0, {}, { "protection-rules" } },
        { "reveal-file without a path", { { "action", "reveal-file" } }, 0, {}, {} },
        { "unknown action", { { "action", "open-everything" } }, 0, {}, {} },
        { "no user info", {}, 0, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate delegate(isVaultWidget);
        QSignalSpy activations(&delegate, &AppDelegate::activationRequested);
        QSignalSpy routes(&delegate, &AppDelegate::routeRequested);
        QSignalSpy widgets(&delegate, &AppDelegate::widgetWindowRequested);
        delegate.handleBannerResponse(c.userInfo);
        EXPECT_EQ(activations.count(), c.activations);
        QList<AppRoute> askedRoutes;
        for (const auto& arguments : routes)
            askedRoutes << arguments.at(0).value<AppRoute>();
        EXPECT_EQ(askedRoutes, c.routes);
        QStringList askedWidgets;
        for (const auto& arguments : widgets)
            askedWidgets << arguments.at(0).toString();
        EXPECT_EQ(askedWidgets, c.widgets);
    }
}
