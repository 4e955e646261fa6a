#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/InlineFeedback.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Every alert raised while it lives, by the label that raised it.
class AlertRecorder final
{
public:
    AlertRecorder()
    {
        s_alerts.clear();
        // Qt raises nothing until the accessibility bus has answered.
        EXPECT_TRUE(test::waitUntil([] { return QAccessible::isActive(); }));
        QAccessible::installUpdateHandler(&record);
    }
    ~AlertRecorder() { QAccessible::installUpdateHandler(nullptr); }

    static QStringList alerts() { return s_alerts; }

private:
    static void record(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::Alert)
            s_alerts << static_cast<QLabel*>(event->object())->text();
    }
    static inline QStringList s_alerts;
};

} // namespace

TEST(SpokenMessage, aBannerIsAnAlertReadWhenShown)
{
    AlertRecorder recorder;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* banner = new Banner(Banner::Kind::error, QStringLiteral("The company's server refused this token."), {});
    column->addWidget(banner);
    EXPECT_TRUE(recorder.alerts().isEmpty());
    window.show();
    EXPECT_EQ(recorder.alerts(), QStringList { QStringLiteral("The company's server refused this token.") });

    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(banner->message());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::AlertMessage);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("The company's server refused this token."));
}

TEST(SpokenMessage, aChangedTextIsReadOnceAndOnlyWhileShown)
{
    AlertRecorder recorder;
    QWidget window;
    auto* feedback = new InlineFeedback(QStringLiteral("Saved."), false, &window);
    feedback->setFadeDuration(0);
    feedback->hide();
    window.show();
    feedback->setFeedback(QStringLiteral("Hidden change."), true);
    EXPECT_TRUE(recorder.alerts().isEmpty());

    feedback->show();
    feedback->setFeedback(QStringLiteral("An administrator must allow this."), true);
    feedback->setFeedback(QStringLiteral("An administrator must allow this."), true);
    EXPECT_EQ(recorder.alerts(),
        (QStringList { QStringLiteral("Hidden change."), QStringLiteral("An administrator must allow this.") }));
}

TEST(SpokenMessage, aFailureThatStopsAFormTakesTheFocus)
{
    AlertRecorder recorder;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* message = new QLabel(QStringLiteral("That enrolment token was refused."));
    column->addWidget(message);
    SpokenMessage::mark(message);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
    SpokenMessage::announceAndFocus(message);
    EXPECT_EQ(QApplication::focusWidget(), message);
    EXPECT_EQ(recorder.alerts().value(recorder.alerts().size() - 1), message->text());
}
