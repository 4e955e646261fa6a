#include "GuiThreadReads.h"
#include "Render.h"
#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WindowFrame.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetHost.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindow.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

WidgetDescriptor registered(const char* id)
{
    return *WidgetRegistry::descriptor(QString::fromLatin1(id));
}

class WidgetWindowsTest : public ::testing::Test
{
protected:
    // Opens the widget's window and waits until it is made, once its saved frame is read.
    WidgetWindow* opened(WidgetWindowController& controller, const WidgetDescriptor& widget)
    {
        controller.open(widget, model);
        EXPECT_TRUE(test::waitUntil([&] { return controller.window(widget.id) != nullptr; }));
        return controller.window(widget.id);
    }

    // The frame kept for the widget, once the writes behind are done.
    static QString storedFrame(WidgetWindowController& controller, const char* widgetId)
    {
        controller.settings().drain();
        const test::TestsOwnReads ownReads;
        return Preferences::value(WidgetWindow::frameKey(QString::fromLatin1(widgetId))).toString();
    }

    test::FakePageModel model;
    test::RecordingFactory views;
};

} // namespace

TEST_F(WidgetWindowsTest, aNewWindowHasTheWidgetsTitleSizeAndHints)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("password-vault"));
    opened(controller, registered("protection-rules"));

    WidgetWindow* vault = controller.window("password-vault");
    ASSERT_NE(vault, nullptr);
    EXPECT_TRUE(vault->isVisible());
    EXPECT_TRUE(vault->isWindow());
    EXPECT_EQ(vault->windowTitle(), "Password vault");
    EXPECT_EQ(vault->size(), QSize(500, 300));
    EXPECT_EQ(vault->minimumSize(), QSize(500, 200));
    const Qt::WindowFlags flags = vault->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(controller.window("protection-rules")->size(), QSize(500, 600));
    EXPECT_EQ(WidgetWindow::frameKey("password-vault"), "zarvo.widget.password-vault");
}

TEST_F(WidgetWindowsTest, openingTwiceKeepsOneWindow)
{
    WidgetWindowController controller(views.factory);
    // Twice while the saved frame is read.
    controller.open(registered("secure-notes"), model);
    opened(controller, registered("secure-notes"));
    EXPECT_EQ(views.made, QStringList { "secure-notes" });
    controller.close("secure-notes");
    views.made.clear();

    opened(controller, registered("pc-scan"));
    WidgetWindow* first = controller.window("pc-scan");
    opened(controller, registered("pc-scan"));

    EXPECT_EQ(controller.windows().size(), 1u);
    EXPECT_EQ(controller.window("pc-scan"), first);
    EXPECT_EQ(views.made, QStringList { "pc-scan" });
}

TEST_F(WidgetWindowsTest, closingHidesAndReopeningShowsTheSameViewWithItsState)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("secure-notes"));
    WidgetWindow* window = controller.window("secure-notes");
    auto* field = window->findChild<QLineEdit*>("view-secure-notes");
    ASSERT_NE(field, nullptr);
    field->setText("half-typed note");

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.window("secure-notes"), window);

    opened(controller, registered("secure-notes"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLineEdit*>("view-secure-notes"), field);
    EXPECT_EQ(field->text(), "half-typed note");
    EXPECT_EQ(views.made.size(), 1);
}

TEST_F(WidgetWindowsTest, closeReleasesTheWindowAndTheNextOpeningBuildsANewView)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("password-vault"));
    QPointer<WidgetWindow> first = controller.window("password-vault");

    controller.close("password-vault");
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(controller.window("password-vault"), nullptr);
    controller.close("password-vault");

    // Closed while its saved frame is read: no window comes.
    controller.open(registered("password-vault"), model);
    controller.close("password-vault");
    controller.settings().drain();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(controller.window("password-vault"), nullptr);

    opened(controller, registered("password-vault"));
    EXPECT_EQ(views.made, QStringList({ "password-vault", "password-vault" }));
}

TEST_F(WidgetWindowsTest, aResizedWindowComesBackAtItsFrameAfterOffOnAndAfterARestart)
{
    QRect moved;
    {
        WidgetWindowController controller(views.factory);
        opened(controller, registered("password-vault"));
        WidgetWindow* window = controller.window("password-vault");
        // Within the 800 × 600 test screen: a window opens wholly on its screen.
        window->setGeometry(QRect(window->pos() + QPoint(-40, 30), QSize(600, 400)));
        moved = window->geometry();
        ASSERT_EQ(moved.size(), QSize(600, 400));
        // Saved once the window has been still a moment.
        EXPECT_TRUE(test::waitUntil([&] {
            return storedFrame(controller, "password-vault") == WindowFrame::toText(moved, WindowFrame::currentScale());
        }));

        controller.close("password-vault");
        opened(controller, registered("password-vault"));
        EXPECT_EQ(controller.window("password-vault")->geometry(), moved);

        // A change not yet saved when the controller goes is not lost.
        controller.window("password-vault")->resize(640, 360);
        moved.setSize(QSize(640, 360));
    }
    WidgetWindowController restarted(views.factory);
    opened(restarted, registered("password-vault"));
    EXPECT_EQ(restarted.window("password-vault")->geometry(), moved);
}

TEST_F(WidgetWindowsTest, hidingSavesTheFrameAtOnce)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("pc-scan"));
    WidgetWindow* window = controller.window("pc-scan");
    window->resize(520, 640);
    window->close();
    EXPECT_EQ(storedFrame(controller, "pc-scan"), WindowFrame::toText(window->geometry(), WindowFrame::currentScale()));
    EXPECT_EQ(window->size(), QSize(520, 640));
}

TEST_F(WidgetWindowsTest, theWindowCannotShrinkBelowTheMinimum)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("pc-scan"));
    WidgetWindow* window = controller.window("pc-scan");
    window->resize(300, 100);
    EXPECT_EQ(window->size(), QSize(500, 200));
}

TEST_F(WidgetWindowsTest, theHostShowsAHeaderForEveryWidgetButTheAssistant)
{
    WidgetWindowController controller(views.factory);
    opened(controller, registered("pc-scan"));
    opened(controller, registered("ossia"));

    WidgetHost* scan = controller.window("pc-scan")->host();
    ASSERT_NE(scan->header(), nullptr);
    const QList<QLabel*> labels = scan->header()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), "Scan this computer");
    EXPECT_EQ(scan->view()->objectName(), "view-pc-scan");
    const QImage withHeader = test::render(*controller.window("pc-scan"), "widget_host_pc_scan");
    // The accent symbol sits in the header's left end.
    EXPECT_GT(test::countNear(withHeader, QRect(0, 0, 40, 34), Theme::accent()), 10);

    WidgetHost* assistant = controller.window("ossia")->host();
    EXPECT_EQ(assistant->header(), nullptr);
    EXPECT_EQ(assistant->view()->objectName(), "view-ossia");
    // The window last opened is active: its test view's focus ring is no header.
    assistant->view()->clearFocus();
    const QImage withoutHeader = test::render(*controller.window("ossia"), "widget_host_ossia");
    EXPECT_EQ(test::countNear(withoutHeader, QRect(0, 0, 40, 34), Theme::accent()), 0);
}

TEST_F(WidgetWindowsTest, anUnregisteredWidgetShowsUnknownWidget)
{
    WidgetViewFactory empty;
    WidgetWindowController controller(empty);
    opened(controller, registered("remote-desktop"));

    auto* label = qobject_cast<QLabel*>(controller.window("remote-desktop")->host()->view());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Unknown widget");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::textSecondary());
    const QImage image = test::render(*controller.window("remote-desktop"), "widget_host_unknown");
    // The secondary text colour as it lands on the background.
    const QColor& text = Theme::textSecondary();
    const QColor& back = Theme::background();
    const qreal a = text.alphaF();
    const QColor onBackground = QColor::fromRgbF(text.redF() * a + back.redF() * (1 - a),
        text.greenF() * a + back.greenF() * (1 - a), text.blueF() * a + back.blueF() * (1 - a));
    EXPECT_GT(test::countNear(image, QRect(0, 40, 500, 560), onBackground), 20);
}

// Every widget opened beside the shown main window lies within the screen with its frame, is no larger than it, and
// leaves the title bar of each one opened before it in sight. The screen is the test's: the offscreen 800 × 600, and
// a 1280 × 800 display at scale 2 (640 × 400 units), where no widget has room beside the main window, with and
// without a window manager's frames.
TEST_F(WidgetWindowsTest, everyWindowOpensWithinTheScreenLeavingTheTitlesBeforeItInSight)
{
    {
        const test::TestsOwnReads ownWrite;
        for (const WidgetDescriptor& widget : WidgetRegistry::all())
            Preferences::remove(WidgetWindow::frameKey(widget.id));
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("mainWindow"));
    mainWindow.resize(QSize(500, 600).boundedTo(screen.size()));
    mainWindow.move(screen.center() - mainWindow.rect().center());
    mainWindow.show();
    ASSERT_TRUE(test::waitUntil([&] { return mainWindow.isVisible(); }));

    WidgetWindowController controller(views.factory);
    // Each window's title: the window manager's title bar, or without one the top of the window, where the header
    // sits.
    QList<QRect> titles;
    for (const WidgetDescriptor& widget : WidgetRegistry::all()) {
        SCOPED_TRACE(widget.id.toStdString());
        const WidgetWindow* window = opened(controller, widget);
        // A window manager tells the frame's thickness once the window is mapped; the window is placed again then.
        EXPECT_TRUE(test::waitUntil([&] {
            return window->windowHandle() != nullptr && window->windowHandle()->isExposed()
                && screen.contains(window->frameGeometry());
        }));
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height() << " on " << screen.width() << "x" << screen.height();
        for (const QRect& title : titles) {
            EXPECT_FALSE(frame.intersects(title))
                << "covers the title of the window at " << title.x() << "," << title.y();
        }
        const int titleBar = window->geometry().top() - frame.top();
        titles.append(QRect(frame.topLeft(), QSize(frame.width(), titleBar > 0 ? titleBar : 32)));
    }
}
