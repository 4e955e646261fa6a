/*
 * Checks the small shared widgets mostly from outside: by their child widgets' object names, their
 * signals and pixels of a rendered image. Pixel checks count those near a theme colour inside a
 * child's area, so they do not depend on the exact shape of a letter or symbol. Where an animation
 * is not the subject, its duration is set to 0 so that the end state can be read at once. Cases
 * about animation keep a duration and wait for the end.
 */
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/InlineFeedback.h"
#include "ZarvoClient/UI/Components/SVGShape.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace zarvo;

namespace {

// A widget's own geometry is relative to its direct parent. The rendered images start at the outer
// widget's corner, so a nested child has to be mapped up to it first.
QRect geometryIn(const QWidget* child, const QWidget* ancestor)
{
    return QRect(child->mapTo(ancestor, QPoint(0, 0)), child->size());
}

} // namespace

TEST(Symbol, everySymbolTheViewsUseHasAnIcon)
{
    for (const char* name :
        { "info.circle.fill", "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill", "xmark",
            "chevron.right", "power", "lock.shield", "info.circle", "questionmark.circle.fill" }) {
        SCOPED_TRACE(name);
        const QImage icon = Symbol::image(name, Theme::accent(), 24);
        ASSERT_FALSE(icon.isNull());
        // An icon can be non-null and still blank, so its pixels in the asked colour are counted
        // too.
        EXPECT_GT(test::countNear(icon.convertToFormat(QImage::Format_ARGB32), icon.rect(), Theme::accent(), 200), 20);
    }
    EXPECT_TRUE(Symbol::image("no.such.symbol", Theme::accent(), 24).isNull());
    // Its line in the error log lands now, not in the next case's fresh folders (the program run whole).
    Log::waitForPendingWrites();
}

TEST(ViewParts, explanationsAreNeverSmallerThanTheDesktopsText_shortLabelsKeepTheThemesSize)
{
    // The smaller sizes may lie below the desktop's text size, where an explanation must be
    // raised. At larger ones the asked size may stand.
    for (const qreal size : { 8.0, 10.0, 12.0, 16.0 }) {
        SCOPED_TRACE(size);
        // These labels are made without a parent, so no widget would delete them and the test owns
        // them.
        std::unique_ptr<QLabel> explanation(ViewParts::paragraph("Why", size, Theme::textSecondary(), nullptr, "why"));
        std::unique_ptr<QLabel> fromFont(
            ViewParts::paragraph("Why", Theme::font(size), Theme::textSecondary(), nullptr, "why"));
        std::unique_ptr<QLabel> label(ViewParts::text("Name", size, Theme::textPrimary(), nullptr, "name"));
        EXPECT_GE(explanation->font().pointSizeF(), Theme::desktopPointSize());
        EXPECT_GE(fromFont->font().pointSizeF(), Theme::desktopPointSize());
        // A short label keeps the theme's size even where that is below the desktop's.
        EXPECT_EQ(label->font().pointSizeF(), Theme::font(size).pointSizeF());
        EXPECT_EQ(label->font().family(), explanation->font().family());
    }
}

// Counts the layout requests a widget receives.
class LayoutRequests final : public QObject
{
public:
    // Compared before and after a step, so it is not reset and requests from earlier steps do no
    // harm.
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt posts this event to a widget when its layout has become invalid, for example because
        // a child's size hint changed.
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // False passes the event on, so the window still lays itself out while it is watched.
        return false;
    }
};

TEST(ViewParts, tickingText_showsEachTextButLaysOutAgainOnlyWhenItGrows)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QLabel* clock = ViewParts::text(QString(), 30, Theme::textPrimary(), &window, "clock");
    column->addWidget(clock, 0, Qt::AlignHCenter);
    // The first text is set before the window is shown, so the label starts out as wide as eight
    // characters need.
    ViewParts::setTickingText(clock, "01:23:45");
    window.show();
    // Delivers the requests left from building and showing the window before the filter is
    // installed, so they are not counted against the first step.
    QCoreApplication::sendPostedEvents();
    LayoutRequests requests;
    window.installEventFilter(&requests);
    // The steps build on each other. The first needs no more width than "01:23:45", the second has
    // one more character and grows, and the third is shorter again but keeps the width that the
    // second reached.
    const struct
    {
        QString text;
        bool laysOut;
        // The same digits in another order are as wide in any font.
    } steps[] = { { "54:32:10", false }, { "100:00:00", true }, { "45:01:23", false } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        const int before = requests.count;
        const int widthBefore = clock->width();
        ViewParts::setTickingText(clock, step.text);
        // Layout requests are posted, not sent, so without this line the count and the width would
        // still be the old ones.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(clock->text(), step.text);
        // Whether a request came is what matters, not how many, since one change of text may cause
        // several.
        EXPECT_EQ(requests.count > before, step.laysOut);
        // The whole text fits, and the label never narrows under a shorter one.
        EXPECT_GE(clock->width(), clock->sizeHint().width());
        EXPECT_GE(clock->width(), widthBefore);
    }
}

TEST(Banner, render_eachKindInItsColourAndSymbol)
{
    const struct
    {
        const char* name;
        Banner::Kind kind;
        const QColor& colour;
        const char* symbol;
    } cases[] = {
        { "info", Banner::Kind::info, Theme::accent(), "info.circle.fill" },
        { "success", Banner::Kind::success, Theme::success(), "checkmark.circle.fill" },
        { "warning", Banner::Kind::warning, Theme::warning(), "exclamationmark.triangle.fill" },
        { "error", Banner::Kind::error, Theme::danger(), "xmark.octagon.fill" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Banner::symbolName(c.kind), c.symbol);
        Banner banner(c.kind, "Profile imported", { .dismissable = true });
        // A widget whose height does not depend on its width reports a value below 1 here, and
        // then the size hint gives the height.
        banner.resize(360, banner.heightForWidth(360) > 0 ? banner.heightForWidth(360) : banner.sizeHint().height());
        const QImage image = test::render(banner, QStringLiteral("banner-%1").arg(c.name));

        // The strip: the kind's colour at 0.12 of its opacity.
        const QColor strip = test::pixel(image, 3, 3);
        // The point 3,3 lies left of the symbol, which starts at 14, so only the strip is drawn
        // there. An opaque colour gives an alpha of 0.12 * 255, about 31.
        EXPECT_TRUE(test::near(strip, c.colour, 10)) << strip.name().toStdString();
        EXPECT_NEAR(strip.alphaF(), c.colour.alphaF() * 0.12, 0.01);

        // Symbol and text in the kind's colour.
        const auto* symbol = banner.findChild<SymbolView*>("bannerSymbol");
        const auto* text = banner.findChild<QLabel*>("bannerText");
        ASSERT_TRUE(symbol && text);
        // The areas are those of the symbol and the text, so one of them drawn in another colour
        // is not covered up by the other.
        EXPECT_GT(test::countNear(image, geometryIn(symbol, &banner), c.colour, 150), 20);
        EXPECT_GT(test::countNear(image, geometryIn(text, &banner), c.colour, 120), 20);
        EXPECT_EQ(geometryIn(symbol, &banner).left(), 14);
    }
}

TEST(Banner, actionButtonNeedsLabelAndAction_crossNeedsDismissable)
{
    // Half a pair makes no button: a label with nothing to do or an action with no words. The
    // options left out keep their defaults, so these two banners have no cross either.
    Banner labelOnly(Banner::Kind::info, "text", { .actionLabel = QString("Open") });
    EXPECT_EQ(labelOnly.findChild<QPushButton*>("bannerAction"), nullptr);
    Banner actionOnly(Banner::Kind::info, "text", { .hasAction = true });
    EXPECT_EQ(actionOnly.findChild<QPushButton*>("bannerAction"), nullptr);
    EXPECT_EQ(actionOnly.findChild<DismissButton*>(), nullptr);

    Banner full(
        Banner::Kind::warning, "text", { .dismissable = true, .actionLabel = QString("Open"), .hasAction = true });
    QSignalSpy actions(&full, &Banner::actionTriggered);
    QSignalSpy dismissals(&full, &Banner::dismissed);
    auto* button = full.findChild<QPushButton*>("bannerAction");
    auto* cross = full.findChild<DismissButton*>();
    ASSERT_TRUE(button && cross);
    EXPECT_EQ(button->text(), "Open");
    EXPECT_EQ(cross->toolTip(), "Dismiss");
    button->click();
    cross->click();
    // The second click is reported as well, so the cross does not switch itself off after the
    // first.
    cross->click();
    EXPECT_EQ(actions.count(), 1);
    EXPECT_EQ(dismissals.count(), 2);
}

TEST(Banner, longText_wrapsWhileSymbolAndCrossStayAtTheTop)
{
    // Six sentences beside a button and a cross do not fit into three lines at a width of 300, so
    // the label has to wrap further.
    const QString text = QString("The VPN is still disconnecting. ").repeated(6);
    Banner banner(Banner::Kind::error, text,
        { .dismissable = true, .actionLabel = QString("Force Disconnect"), .hasAction = true });
    banner.resize(300, banner.heightForWidth(300));
    // Rendered before the geometry is read, because a widget that has not been shown may not have
    // placed its children yet.
    test::render(banner, "banner-long");
    const auto* label = banner.findChild<QLabel*>("bannerText");
    const auto* cross = banner.findChild<DismissButton*>();
    const auto* symbol = banner.findChild<SymbolView*>("bannerSymbol");
    EXPECT_GT(label->height(), 3 * QFontMetrics(label->font()).height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line is cut off";
    EXPECT_EQ(cross->y(), 8);
    EXPECT_EQ(symbol->y(), 8);
    // The right edge of a QRect is its last pixel inside, hence the 1: with a margin of 14 it is
    // 285.
    EXPECT_EQ(cross->geometry().right(), 300 - 14 - 1);
}

TEST(ExpandableCard, headerTogglesAndTwoClicksRestore)
{
    auto* body = new QLabel("Launch at login");
    ExpandableCard card("Startup", QString("When the client starts"), QString("power"));
    card.addContent(body);
    // With no duration a fold is finished when the click returns, so the visibility and the
    // chevron's angle can be checked without waiting.
    card.setAnimationDuration(0);
    card.resize(400, 200);
    card.show();
    EXPECT_FALSE(card.isExpanded());
    EXPECT_FALSE(body->isVisible());

    auto* header = card.findChild<QWidget*>("cardHeader");
    // The empty middle of the header row takes clicks too.
    const auto middle = [&] { return QPoint(header->width() * 2 / 3, header->height() / 2); };
    QTest::mouseClick(header, Qt::LeftButton, {}, middle());
    EXPECT_TRUE(card.isExpanded());
    EXPECT_TRUE(body->isVisible());
    // The chevron points right at 0 and is turned a quarter when the card is open.
    EXPECT_EQ(card.chevronAngle(), 90);
    QTest::mouseClick(header, Qt::LeftButton, {}, middle());
    EXPECT_FALSE(card.isExpanded());
    EXPECT_FALSE(body->isVisible());
    EXPECT_EQ(card.chevronAngle(), 0);
}

TEST(ExpandableCard, theHeaderTakesTheFocusAndSpaceOrReturnFoldsIt)
{
    auto* body = new QPushButton("Launch at login");
    ExpandableCard card("Startup", QString("When the client starts"), QString("power"));
    card.addContent(body);
    card.setAnimationDuration(0);
    card.resize(400, 200);
    card.show();
    auto* header = card.findChild<QWidget*>("cardHeader");
    // Tab has to reach the header, or the keys tested below would be of no use without a mouse.
    EXPECT_TRUE(header->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Startup"));
    // A screen reader meets an expandable button with a press action.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Startup"));
    EXPECT_TRUE(spoken->state().expandable);
    ASSERT_NE(spoken->actionInterface(), nullptr);
    EXPECT_EQ(spoken->actionInterface()->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
    // The presses are made on one card in this order, so each starts from the state the last one
    // left: open, closed, open. The letter A is no fold key and leaves the card open.
    const struct
    {
        Qt::Key key;
        bool expanded;
    } presses[] = {
        { Qt::Key_Space, true },
        { Qt::Key_Return, false },
        { Qt::Key_Enter, true },
        { Qt::Key_A, true },
    };
    EXPECT_TRUE(spoken->state().collapsed);
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        // The same accessible interface is asked again after each press, so its state has to
        // follow the card and not be a copy from when it was fetched.
        QTest::keyClick(header, press.key);
        EXPECT_EQ(card.isExpanded(), press.expanded);
        EXPECT_EQ(body->isVisible(), press.expanded);
        EXPECT_EQ(spoken->state().expanded, press.expanded);
        EXPECT_EQ(spoken->state().collapsed, !press.expanded);
    }
    // The last key left the card open, so one press action must close it.
    spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(card.isExpanded());
}

TEST(ExpandableCard, foldAnimatesTheChevron)
{
    ExpandableCard card("Startup");
    card.addContent(new QLabel("body"));
    card.show();
    card.toggle();
    EXPECT_TRUE(card.isExpanded());
    // The card counts as expanded at once while the chevron is still turning. Unlike the other
    // cases, this one keeps the default duration, so the angle is below 90 straight after the
    // toggle.
    EXPECT_LT(card.chevronAngle(), 90);
    EXPECT_TRUE(test::waitUntil([&] { return card.chevronAngle() == 90; }));
}

TEST(ExpandableCard, initiallyExpandedOpensEachTimeItIsShown)
{
    ExpandableCard card("Permissions", std::nullopt, std::nullopt, true);
    card.setAnimationDuration(0);
    // The wish to be open takes effect when the card is shown, not when it is made.
    EXPECT_FALSE(card.isExpanded());
    card.show();
    EXPECT_TRUE(card.isExpanded());
    card.toggle();
    EXPECT_FALSE(card.isExpanded());
    // The card was folded by hand, yet hiding and showing it opens it again.
    card.hide();
    card.show();
    EXPECT_TRUE(card.isExpanded());

    // The counterpart: this card starts closed and is opened by hand. Hiding it must not close it,
    // since showing resets only the cards made to start open.
    ExpandableCard closed("About");
    closed.setAnimationDuration(0);
    closed.show();
    closed.toggle();
    closed.hide();
    closed.show();
    EXPECT_TRUE(closed.isExpanded()) << "a card not made open keeps its state";
}

TEST(ExpandableCard, render_roundedSurfaceAndTitleWithoutEmptySymbolFrame)
{
    ExpandableCard plain("About");
    // The symbol widget is absent, not merely empty, so the title can start at the card's margin
    // of 12.
    EXPECT_EQ(plain.findChild<SymbolView*>("cardSymbol"), nullptr);
    plain.resize(300, plain.sizeHint().height());
    const QImage image = test::render(plain, "expandable-card-closed");
    EXPECT_EQ(test::pixel(image, 0, 0).alpha(), 0) << "rounded corner";
    // The point is near the top edge, above the title, and well away from the rounded corners, so
    // only the surface is sampled.
    EXPECT_NEAR(test::pixel(image, 150, 2).alphaF(), 0.05, 0.02) << "surface";
    const auto* title = plain.findChild<QLabel*>();
    EXPECT_EQ(title->x(), 12);
    EXPECT_GT(test::countNear(image, title->geometry(), Theme::textPrimary(), 120), 10);

    ExpandableCard open("Startup", QString("When the client starts"), QString("power"), true);
    open.addContent(new QLabel("Launch at login"));
    open.setAnimationDuration(0);
    // Showing opens the card, so it has to come before the size hint is read. Otherwise the height
    // would be that of the closed card and the body would not fit.
    open.show();
    open.resize(300, open.sizeHint().height());
    const QImage opened = test::render(open, "expandable-card-open");
    const auto* symbol = open.findChild<SymbolView*>("cardSymbol");
    EXPECT_GT(test::countNear(opened, geometryIn(symbol, &open), Theme::accent(), 150), 10);
}

TEST(InlineFeedback, colourFollowsError)
{
    const struct
    {
        bool isError;
        const QColor& colour;
    } cases[] = { { false, Theme::success() }, { true, Theme::danger() } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isError);
        InlineFeedback feedback("Saved", c.isError);
        feedback.resize(feedback.sizeHint());
        const QImage image = test::render(feedback, c.isError ? "inline-feedback-error" : "inline-feedback-success");
        // The feedback keeps the theme's small size, unlike the explanations, which are raised to
        // the desktop's text size.
        EXPECT_EQ(feedback.font().pointSizeF(), Theme::font(10).pointSizeF());
        EXPECT_GT(test::countNear(image, image.rect(), c.colour, 120), 5);
    }
}

TEST(InlineFeedback, fadeOutHidesIt)
{
    InlineFeedback feedback("Saved", false);
    // A short fade keeps the test quick but still passes through the animation and the hiding at
    // its end.
    feedback.setFadeDuration(20);
    feedback.show();
    feedback.fadeOut();
    // The widget is hidden only when the fade is over, so this waits. A faded but still shown
    // widget would not pass.
    EXPECT_TRUE(test::waitUntil([&] { return feedback.isHidden(); }));
}

TEST(DismissButton, clickEmitsClickedOnce_renderShowsTheCross)
{
    DismissButton button("Close");
    QSignalSpy clicks(&button, &DismissButton::clicked);
    button.resize(button.sizeHint());
    // The point 1,1 is outside the drawn cross, as the last check shows by finding it fully
    // transparent, yet a click there counts.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1) << "the margin takes clicks too";
    EXPECT_EQ(button.toolTip(), "Close");
    const QImage image = test::render(button, "dismiss-button");
    EXPECT_GT(test::countNear(image, image.rect(), Theme::textTertiary(), 40), 10);
    EXPECT_EQ(test::pixel(image, 1, 1).alpha(), 0);
}

TEST(SVGShape, render_fillsTheFittedArtwork)
{
    // The 10x10 square fits into 40x20 at a scale of 2 and covers x from 10 to 30. So 20,10 is
    // inside it and 5,10 is in the empty side.
    SVGShape shape("M0 0 H10 V10 H0 Z", QSizeF(10, 10));
    shape.setFill(Theme::accent());
    shape.resize(40, 20);
    const QImage image = test::render(shape, "svg-shape");
    EXPECT_TRUE(test::near(test::pixel(image, 20, 10), Theme::accent(), 2));
    EXPECT_EQ(test::pixel(image, 5, 10).alpha(), 0) << "centred: the sides stay empty";
}
