/*
 * Checks where windows open, how the main window looks, closes and repaints, and how its place is
 * kept from one run to the next. The WindowFrame tests work on plain rectangles with invented
 * screens, while the others use real windows on the screen the test runs on. The kept place is a
 * text in Preferences under zarvo.main, which the tests share, so a test that depends on it writes
 * or removes it first. A MainWindowFrame is made before its MainWindow and so outlives it; it
 * writes behind the window, and a read has to come after drain or after the frame's end.
 */
#include "ZarvoClient/UI/MainWindow.h"
#include "GuiThreadReads.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/WindowFrame.h"
#include "ZarvoClient/UI/MainWindowActivation.h"
#include "ZarvoClient/UI/MainWindowFrame.h"
#include "ZarvoClient/UI/WindowConfigurator.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Places the window at its kept frame, as the program does before it shows it, and waits until it is placed.
void placeRemembered(MainWindow& window)
{
    // Shared with the callback, so a call that comes after the wait has given up still writes to
    // living memory and not to a local that is gone.
    const auto placed = std::make_shared<bool>(false);
    window.placeRemembered([placed] { *placed = true; });
    EXPECT_TRUE(test::waitUntil([&] { return *placed; }));
}

// The frame kept, once the writes behind are done.
std::optional<QRect> keptFrame(MainWindowFrame& frame)
{
    // Reading without this could give the place from before the last move, as writes are finished
    // in the background.
    frame.drain();
    const test::TestsOwnReads ownReads;
    return WindowFrame::fromText(Preferences::value("zarvo.main").toString(), WindowFrame::currentScale());
}

} // namespace

// Read at scale 1: a frame saved at another scale is none.
TEST(WindowFrame, fromText_needsFourNumbersAPositiveSizeAndTheSameScale)
{
    // A place is four numbers with an optional fifth, the scale. Without the fifth it is accepted
    // at scale 1, a 2 there does not match the 1 it is read at, and text there spoils the whole. A
    // negative position is allowed, a zero width is not.
    const struct
    {
        const char* text;
        std::optional<QRect> frame;
    } cases[] = {
        { "10 20 500 600", QRect(10, 20, 500, 600) },
        { "-40 0 500 600", QRect(-40, 0, 500, 600) },
        { "10 20 500 600 1", QRect(10, 20, 500, 600) },
        { "10 0 500 540 2", std::nullopt },
        { "10 20 500 600 x", std::nullopt },
        { "10 20 500", std::nullopt },
        { "10 20 0 600", std::nullopt },
        { "a b c d", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WindowFrame::fromText(c.text, 1), c.frame);
    }
    // What toText writes, fromText must read back, for a fractional scale as well; the same frame
    // written at 2 and read at 1 is refused.
    EXPECT_EQ(WindowFrame::fromText(WindowFrame::toText(QRect(7, 8, 500, 600), 1.5), 1.5), QRect(7, 8, 500, 600));
    EXPECT_EQ(WindowFrame::fromText(WindowFrame::toText(QRect(7, 8, 500, 600), 2), 1), std::nullopt);
}

// A second window opens to the main window's right, else its left, on the main window's screen; without room
// it overlaps the main window's left edge (its controls sit at the right) and cascades from windows already
// there, so every title stays in sight; it is never larger than the screen.
TEST(WindowFrame, beside_opensNextToTheAnchorOnItsScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect laptop(0, 0, 1280, 800);
    // Centred: (1280 - 500) / 2 = 390 and (800 - 600) / 2 = 100. A window 500 wide fits on neither
    // side of it, as 890 + 12 + 500 passes 1280 and 390 - 12 - 500 is below 0.
    const QRect centredOnLaptop(390, 100, 500, 600);
    const QSize size(500, 300);
    // The gap is 12 and the cascade step 32. To the right, 710 + 500 + 12 = 1222; to the left,
    // 1400 - 12 - 500 = 888. Low on the screen the top moves up to 1080 - 300 = 780. With both
    // sides taken, the right-hand place moves on to 1222 + 32 = 1254 and 240 + 32 = 272. On the
    // 400 high screen the height is cut to 400, and one step down leaves 368.
    const struct
    {
        const char* name;
        QRect screen;
        QRect anchor;
        QSize size;
        QList<QRect> others;
        QRect frame;
    } cases[] = {
        { "room on the right", screen, QRect(710, 240, 500, 600), size, {}, QRect(1222, 240, 500, 300) },
        { "room only on the left", screen, QRect(1400, 240, 500, 600), size, {}, QRect(888, 240, 500, 300) },
        { "low on the screen", screen, QRect(100, 900, 500, 600), size, {}, QRect(612, 780, 500, 300) },
        { "no room on either side", screen, QRect(0, 0, 1920, 1080), size, {}, QRect(0, 0, 500, 300) },
        { "right taken, left free", screen, QRect(710, 240, 500, 600), size, { QRect(1222, 240, 500, 300) },
            QRect(198, 240, 500, 300) },
        { "both sides taken", screen, QRect(710, 240, 500, 600), size,
            { QRect(1222, 240, 500, 300), QRect(198, 240, 500, 300) }, QRect(1254, 272, 500, 300) },
        { "no room, overlapping the left edge", laptop, centredOnLaptop, QSize(500, 600), {}, QRect(0, 100, 500, 600) },
        { "no room, a second one cascades", laptop, centredOnLaptop, QSize(500, 600), { QRect(0, 100, 500, 600) },
            QRect(0, 132, 500, 600) },
        { "no room, a third one cascades", laptop, centredOnLaptop, QSize(500, 600),
            { QRect(0, 100, 500, 600), QRect(0, 132, 500, 600) }, QRect(0, 164, 500, 600) },
        { "taller than the screen at scale 2", QRect(0, 0, 640, 400), QRect(70, 0, 500, 400), QSize(500, 600), {},
            QRect(0, 0, 500, 400) },
        { "a second one there, shorter", QRect(0, 0, 640, 400), QRect(70, 0, 500, 400), QSize(500, 600),
            { QRect(0, 0, 500, 400) }, QRect(0, 32, 500, 368) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = WindowFrame::beside(c.anchor, c.size, c.screen, c.others);
        EXPECT_EQ(frame, c.frame);
        // Asked apart from the expected frame, so a wrong number in the table cannot let a frame
        // reach past the screen.
        EXPECT_TRUE(c.screen.contains(frame));
    }
}

TEST(WindowFrame, opening_savedPlaceWhenOnAScreenElseCentred_alwaysWhollyOnTheScreen)
{
    // Two screens side by side: the second begins at 1920, where the first ends, and reaches to
    // 3200.
    const QRect primary(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    const QSize size(500, 600);
    // Centred on the primary screen is (1920 - 500) / 2 = 710 and (1080 - 600) / 2 = 240. A frame
    // partly off is moved in: -300 becomes 0, and a top of 700 becomes 1080 - 600 = 480. The frame
    // at -500 still reaches 100 into the screen, but its title strip does not, so there would be
    // nothing to drag it by and it is centred.
    const struct
    {
        const char* name;
        std::optional<QRect> saved;
        QPoint at;
    } cases[] = {
        { "nothing saved", std::nullopt, QPoint(710, 240) },
        { "saved on the primary screen", QRect(100, 50, 500, 600), QPoint(100, 50) },
        { "saved on the second screen", QRect(2000, 100, 500, 600), QPoint(2000, 100) },
        { "partly off the left edge", QRect(-300, 100, 500, 600), QPoint(0, 100) },
        { "its foot below the screen", QRect(100, 700, 500, 600), QPoint(100, 480) },
        { "on a screen no longer there", QRect(4000, 100, 500, 600), QPoint(710, 240) },
        { "title strip above every screen", QRect(100, -500, 500, 600), QPoint(710, 240) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFrame::opening(c.saved, size, { primary, second }, primary), QRect(c.at, size));
    }
}

TEST(WindowFrame, fitted_growsWithTheDesktopsTextWithinTheScreensRoom)
{
    const QSize design(500, 600);
    // Text scale multiplies the design, 500 by 600 times 1.5 being 750 by 900, but a scale below 1
    // does not shrink it. The room then limits each side by itself: at 1.25 the width of 625 fits
    // in 960, while the height of 750 is cut to 508.
    const struct
    {
        const char* name;
        qreal textScale;
        QRect available;
        QSize size;
    } cases[] = {
        { "design text on a 1080p screen", 1.0, QRect(0, 0, 1920, 1080), QSize(500, 600) },
        { "smaller text keeps the design", 0.8, QRect(0, 0, 1920, 1080), QSize(500, 600) },
        { "larger text", 1.5, QRect(0, 0, 1920, 1080), QSize(750, 900) },
        { "1080p at 200 %", 1.0, QRect(0, 0, 960, 540), QSize(500, 540) },
        { "1080p at 200 % with a panel and larger text", 1.25, QRect(0, 32, 960, 508), QSize(625, 508) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFrame::fitted(design, c.textScale, c.available), c.size);
    }
}

TEST(MainWindow, render_fixedSizeRoundedCornersAndShellBackground)
{
    MainWindowFrame frame;
    MainWindow window(frame);
    const QSize size = window.size();
    // Equal limits are what make the size fixed.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.property(WindowConfigurator::autosaveProperty).toString(), "zarvo.main");

    // Content that paints right into the corners is still clipped to the rounded shape.
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette red = content->palette();
    red.setColor(QPalette::Window, Qt::red);
    content->setPalette(red);
    content->setFixedHeight(40);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Without margins the red strip reaches the window's top corners, where the clipping is
    // tested; the lower corners show the shell.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    column->addStretch();
    window.setContent(page);

    // Drawn without a backdrop, so the alpha of the window's own pixels can be read.
    const QImage image = test::render(window, "main-window", test::Backdrop::none);
    ASSERT_EQ(image.size(), size);
    // The last pixel, one less than the size; reading at the size itself would fall outside the
    // image.
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    for (const QPoint corner :
        { QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom), QPoint(2, 2) }) {
        EXPECT_EQ(test::pixel(image, corner.x(), corner.y()).alpha(), 0) << corner.x() << "," << corner.y();
    }
    // Inside the rounding and still within the 40 pixel strip, so the content must show here at
    // full strength.
    EXPECT_EQ(test::pixel(image, 12, 12).alpha(), 255);
    EXPECT_EQ(test::pixel(image, 12, 12), QColor(Qt::red));
    // The shell: dark blue, lit towards the lower middle by the glow.
    const QColor top = test::pixel(image, size.width() / 2, size.height() / 6);
    // Multiplied before dividing, to stay in whole numbers. In a window 600 high this reads at 486
    // and the line above at 100, which is below the red strip.
    const QColor glow = test::pixel(image, size.width() / 2, size.height() * 81 / 100);
    EXPECT_EQ(top.alpha(), 255);
    EXPECT_GT(top.blue(), top.red());
    EXPECT_GT(glow.blue() + glow.green(), top.blue() + top.green());
}

namespace {

// Counts its paints; opaque, it paints all of its area itself.
class CountingPaints final : public QWidget
{
public:
    // The attribute promises Qt that the widget covers its whole area, so Qt need not paint what
    // lies under it first.
    explicit CountingPaints(bool opaque) { setAttribute(Qt::WA_OpaquePaintEvent, opaque); }

    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        // Fills the whole rectangle, which the opaque promise requires.
        QPainter(this).fillRect(rect(), Qt::darkBlue);
    }
};

} // namespace

// An opaque widget in the middle of the window (the power button's pulse) repaints alone: nothing over the whole
// window makes Qt paint what lies beneath it again.
// Closed (its button, Alt+F4), the window goes on hidden while something leads back to it; without that the
// close asks to quit, once.
TEST(MainWindow, closing_quitsOnlyWhenNothingWouldLeadBackToTheHiddenWindow)
{
    const struct
    {
        const char* name;
        // Nothing here means that setGoesOnHidden is not called at all. The window then hides
        // without asking to quit, unlike with an answer of false.
        std::optional<bool> goesOn;
        int quits;
    } cases[] = { { "a tray", true, 0 }, { "no tray", false, 1 }, { "nobody asked", std::nullopt, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowFrame frame;
        MainWindow window(frame);
        if (c.goesOn)
            window.setGoesOnHidden([goesOn = *c.goesOn] { return goesOn; });
        // Set before the close, as a spy counts only what is emitted after it was made.
        QSignalSpy quits(&window, &MainWindow::quitRequested);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(quits.count(), c.quits);
    }
}

TEST(MainWindow, an_opaque_widget_in_the_middle_repaints_alone)
{
    MainWindowFrame frame;
    MainWindow window(frame);
    auto* page = new QWidget;
    auto* beneath = new CountingPaints(false);
    beneath->setParent(page);
    beneath->setGeometry(0, 0, MainWindow::width, MainWindow::height);
    // Made after the widget beneath, so it lies on top of it. It paints nothing of its own, as a
    // container in the real window would.
    auto* panel = new QWidget(page);
    panel->setGeometry(0, 0, MainWindow::width, MainWindow::height);
    auto* middle = new CountingPaints(true);
    middle->setParent(panel);
    middle->setGeometry(150, 200, 200, 200);
    window.setContent(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zarvo::test::waitCeilingMs));
    // Both must have painted once, or a first paint that comes late would be taken for a repaint.
    ASSERT_TRUE(test::waitUntil([&] { return middle->paints > 0 && beneath->paints > 0; }));
    QCoreApplication::processEvents();

    const int beneathBefore = beneath->paints;
    const int middleBefore = middle->paints;
    middle->update();
    ASSERT_TRUE(test::waitUntil([&] { return middle->paints > middleBefore; }));
    // Lets any other repaint that is still queued happen before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(beneath->paints, beneathBefore);
}

TEST(MainWindow, frame_centredFirstThenRestoredFromSettings)
{
    {
        // A place left by another test would be restored here, and the window would not open
        // centred.
        const test::TestsOwnReads ownWrite;
        Preferences::remove("zarvo.main");
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize size;
    {
        MainWindowFrame frame;
        MainWindow first(frame);
        placeRemembered(first);
        size = first.size();
        // Computed with moveCenter on a rectangle of the window's size, so that odd sizes round
        // the same way.
        QRect centred(QPoint(), first.size());
        centred.moveCenter(screen.center());
        EXPECT_EQ(first.pos(), centred.topLeft());
        first.show();
        first.move(screen.topLeft() + QPoint(60, 0));
        // The window is still open here: a move alone must be kept, without a close. The wait
        // polls because the move may reach the window later.
        EXPECT_TRUE(test::waitUntil([&] { return keptFrame(frame) == QRect(screen.topLeft() + QPoint(60, 0), size); }));
    }
    // A second frame and window stand in for the next launch. The first pair is gone, so the place
    // can come only from the settings.
    MainWindowFrame frame;
    MainWindow relaunched(frame);
    placeRemembered(relaunched);
    EXPECT_EQ(relaunched.pos(), screen.topLeft() + QPoint(60, 0));
}

// Written behind the window: a close, or the program's end, right after a move keeps the new place.
TEST(MainWindow, frame_closingRightAfterAMove_savesTheNewPlace)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect moved;
    {
        // The block ends the window and then the frame, with no drain in between, so the read
        // after it finds the place only if ending them finishes the write.
        MainWindowFrame frame;
        MainWindow window(frame);
        window.show();
        window.move(screen.topLeft() + QPoint(40, 20));
        // Two moves in a row, so that an earlier write finishing late, or a write put off, would
        // show as the wrong place.
        window.move(screen.topLeft() + QPoint(80, 30));
        window.close();
        // Taken inside the block, as the window's size cannot be asked once it is gone.
        moved = QRect(screen.topLeft() + QPoint(80, 30), window.size());
    }
    const test::TestsOwnReads ownReads;
    EXPECT_EQ(WindowFrame::fromText(Preferences::value("zarvo.main").toString(), WindowFrame::currentScale()), moved);
}

// A place kept at another scale is another spot on this screen: the window opens centred instead.
TEST(MainWindow, frame_savedAtAnotherScale_opensCentred)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        const test::TestsOwnReads ownWrite;
        // Kept at the screen's corner, far from the centre, so that a place restored by mistake
        // would show in the position.
        Preferences::setValue("zarvo.main",
            WindowFrame::toText(QRect(screen.topLeft(), QSize(500, 540)), WindowFrame::currentScale() * 2));
    }
    MainWindowFrame frame;
    MainWindow window(frame);
    placeRemembered(window);
    QRect centred(QPoint(), window.size());
    centred.moveCenter(screen.center());
    EXPECT_EQ(window.pos(), centred.topLeft());
}

// Run by CTest also on a 1920×1080 X display at 100 % and 200 % scale.
TEST(MainWindow, opensWhollyOnItsScreenAtTheDesignsSizeOrAsMuchAsFits)
{
    MainWindowFrame frame;
    MainWindow window(frame);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    SCOPED_TRACE(testing::Message() << "scale " << screen->devicePixelRatio() << ", room " << available.width() << "x"
                                    << available.height());
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    // At least the design's size and not exactly it, since larger desktop text makes the window
    // grow. Where less room is available, as with a height of 540, that room is the least
    // expected.
    EXPECT_GE(window.size().width(), std::min(int(MainWindow::width), available.width()));
    EXPECT_GE(window.size().height(), std::min(int(MainWindow::height), available.height()));
}

TEST(WindowConfigurator, configureAgain_leavesAConfiguredWindowAsItIs)
{
    MainWindowFrame frame;
    MainWindow window(frame);
    // Moved off the centre first, or being centred a second time would change nothing and go
    // unnoticed.
    window.move(window.pos() + QPoint(30, 0));
    const QPoint moved = window.pos();
    const Qt::WindowFlags flags = window.windowFlags();
    WindowConfigurator::configure(&window);
    EXPECT_EQ(window.pos(), moved) << "the window is centred only the first time";
    EXPECT_EQ(window.windowFlags(), flags);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(MainWindowActivation, activatesTheMainWindowOnlyWhenNoWindowIsActive)
{
    MainWindowFrame frame;
    MainWindow window(frame);
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &other; }));
    MainWindowActivation::restoreKeyWindowIfNeeded();
    // Activation arrives through events, so they are handled before checking that the other window
    // has kept it.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);

    other.hide();
    // The rule depends on no window being active, so that state must be reached before the second
    // call.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == nullptr; }));
    MainWindowActivation::restoreKeyWindowIfNeeded();
    // Waited for, as the window system may grant the activation only after the call has returned.
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
}
