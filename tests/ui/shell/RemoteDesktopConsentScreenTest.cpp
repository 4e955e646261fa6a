/*
 * Follows a remote desktop request from the model's event to the card over the host window and
 * back as an answer to the services. The harness delivers events and records calls, while the
 * screen creates, resizes and removes the overlay as a child of the host.
 */
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopConsentScreen.h"
#include "ModelHarness.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RDPConsentOverlay.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;

// Requests differ only in their id, which is what the recorded answer is matched by. The time lies
// a minute ahead so that it is still in the future when the button is clicked.
RDPConsentRequest request(const QString& id)
{
    return { id, QStringLiteral("device-2"), QStringLiteral("bo@example.com"), QStringLiteral("acme"),
        QDateTime::currentDateTimeUtc().addSecs(60) };
}

// The card follows the model's request, covers the window and hands the click to the model once.
TEST(RemoteDesktopConsentScreenTest, AnswersTheShownRequestThroughTheModelAndGoes)
{
    struct Case
    {
        const char* button;
        bool accepted;
    };
    for (const Case& c : { Case { "consentAllow", true }, Case { "consentDecline", false } }) {
        SCOPED_TRACE(c.button);
        ModelHarness harness;
        QWidget host;
        host.resize(500, 600);
        const RemoteDesktopConsentScreen screen(harness.model.remoteDesktop(), host);
        host.show();
        EXPECT_EQ(screen.overlay(), nullptr);

        // The second request arrives before the first is answered. The later answer must name s2
        // only, so s1 is replaced without an answer being recorded for it.
        harness.deliver({ AppEvents::rdpConsentRequest { request(QStringLiteral("s1")) } });
        harness.deliver({ AppEvents::rdpConsentRequest { request(QStringLiteral("s2")) } });
        ASSERT_NE(screen.overlay(), nullptr);
        EXPECT_TRUE(screen.overlay()->isVisible());
        EXPECT_EQ(screen.overlay()->geometry(), host.rect());
        host.resize(640, 480);
        EXPECT_EQ(screen.overlay()->geometry(), host.rect());
        // Only the newest request's card is left once the replaced one has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(host.findChildren<RDPConsentOverlay*>().size(), 1);

        auto* button = screen.overlay()->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(harness.services.calls().desktopAnswers,
            (QList<std::pair<QString, bool>> { { QStringLiteral("s2"), c.accepted } }));
        // The screen lets go of its overlay at the click itself, before the widget is destroyed,
        // so a second click has no current card to go to.
        EXPECT_EQ(screen.overlay(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(host.findChildren<RDPConsentOverlay*>().isEmpty());
    }
}

} // namespace
} // namespace zarvo
