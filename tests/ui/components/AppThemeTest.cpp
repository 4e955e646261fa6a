/*
 * Checks how the app-wide theme makes widgets look and behave, by building small pages and reading
 * back what the style paints, measures or does with keys. Colour tests grab a widget to an image
 * and inspect its pixels, geometry tests ask the style for its rectangles, and keyboard tests send
 * key presses and look at focus or clicks. Tests that depend on focus show and activate their page
 * first and wait until it is the active window. Each test builds its own widgets, so the
 * application and its theme are all they share.
 */
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zarvo;

// The render support applies the theme to every program that renders views, as the client does at start-up.
TEST(AppTheme, everyKindOfControlPaintsDarkOnTheWindow)
{
    // Factories rather than ready widgets: each control is made inside the loop, tested alone and
    // deleted before the next one is made.
    const struct
    {
        const char* name;
        // Returns a widget without a parent; the loop takes ownership of it.
        std::function<QWidget*()> make;
    } cases[] = {
        { "push button", [] { return new QPushButton(QStringLiteral("Back")); } },
        { "checked push button",
            [] {
                auto* button = new QPushButton(QStringLiteral("1 h"));
                button->setCheckable(true);
                button->setChecked(true);
                return button;
            } },
        { "switch off", [] { return new QCheckBox(QStringLiteral("Open at login")); } },
        { "field",
            [] {
                auto* field = new QLineEdit;
                field->setPlaceholderText(QStringLiteral("E-mail"));
                return field;
            } },
        { "scroll bar",
            [] {
                auto* bar = new QScrollBar(Qt::Vertical);
                bar->setRange(0, 100);
                bar->resize(10, 200);
                return bar;
            } },
        { "menu",
            [] {
                auto* menu = new QMenu;
                menu->addAction(QStringLiteral("Rename"));
                menu->addAction(QStringLiteral("Remove"));
                return menu;
            } },
        { "message box",
            [] {
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zarvo Client"),
                    QStringLiteral("Remove the account?"), QMessageBox::Cancel);
                box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
                return box;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> control(c.make());
        // Polishing lets the style set the control up before its size is taken. Otherwise that
        // waits until a widget is first shown, and these are not shown before this point.
        control->ensurePolished();
        control->adjustSize();
        // Spaces become hyphens in the image's name: "checked push button" is rendered as
        // app-theme-checked-push-button.
        test::render(*control, QStringLiteral("app-theme-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        // Compared with an empty list instead of testing isEmpty(), so that a failure prints which
        // controls were found light.
        EXPECT_EQ(test::lightControls(*control), QStringList());
    }
}

// Proves the check the other tests lean on: an empty result from lightControls means something
// only if a light control does turn up in it.
TEST(AppTheme, aControlWithALightLookOfItsOwnIsFound)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* button = new QPushButton(QStringLiteral("Back"), &page);
    button->setObjectName(QStringLiteral("lightBack"));
    // A widget's own style sheet wins over the application's look, so this one button turns light
    // while the rest of the page keeps the theme.
    button->setStyleSheet(QStringLiteral("background: #f0f0f0; color: #202020; border: 1px solid #c0c0c0;"));
    column->addWidget(button);
    // A themed neighbour that must stay out of the result: the check has to tell the two apart,
    // not report the whole page.
    column->addWidget(new QCheckBox(QStringLiteral("Dark switch"), &page));
    page.adjustSize();
    EXPECT_EQ(test::lightControls(page), QStringList { QStringLiteral("lightBack") });
}

// Compares the accent-coloured pixels inside the indicator before and after the box is checked, so
// the label beside it does not count.
TEST(AppTheme, checkBoxesAreSwitchesLitWhenOn)
{
    QCheckBox box(QStringLiteral("Open at login"));
    box.adjustSize();
    // The style works out the indicator from the option's rectangle, which initFrom copies from
    // the box; the box must therefore have its final size by now.
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // Wider than one and a half heights in whole numbers: at a height of 16 the width must be 25
    // or more, since 24 is not greater than 24.
    EXPECT_GT(indicator.width(), indicator.height() * 3 / 2) << "a track, not a square";

    // Grabs the box anew on each call, so the same measurement serves for both states.
    const auto litPixels = [&] {
        const QImage image = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return test::countNear(image, indicator, Theme::accent(), 200, 30);
    };
    EXPECT_EQ(litPixels(), 0);
    box.setChecked(true);
    // A third of the area, not all of it, leaves room for parts of the switch painted in other
    // colours. An indicator of 36 by 20 would need more than 240 lit pixels.
    EXPECT_GT(litPixels(), indicator.width() * indicator.height() / 3);
}

TEST(AppTheme, scrollBarsShowOnlyWhenThereIsSomethingToScroll)
{
    // Both heights are set against a window 300 high: 100 fits into it with room to spare, 900
    // cannot.
    const struct
    {
        const char* name;
        int contentHeight;
        bool barShown;
    } cases[] = {
        { "content fits", 100, false },
        { "content is taller", 900, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 300);
        auto* layout = new QVBoxLayout(&window);
        QScrollArea* scroll = ViewParts::verticalScroll(&window, QStringLiteral("scroll"));
        auto* content = new QWidget;
        // A minimum height holds even where a scroll area fits its content to the viewport, so the
        // tall case really overflows.
        content->setMinimumHeight(c.contentHeight);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return scroll->viewport()->isVisible(); }));
        // A visible viewport does not mean the layout has settled. The events still waiting are
        // handled first, as they can change whether the bar is needed.
        QCoreApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.barShown);
        EXPECT_EQ(test::lightControls(window), QStringList());
    }
}

// The range of 300 plus a page of 100 stands for content 400 long, which is where the quarter
// checked below comes from.
TEST(AppTheme, scrollBarsAreThinTracksWhoseHandleMeasuresThePage)
{
    const struct
    {
        const char* name;
        int value;
    } cases[] = { { "at the top", 0 }, { "half way", 150 }, { "at the end", 300 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 300);
        bar.setPageStep(100);
        bar.setValue(c.value);
        // The width is the style's own wish, so the limit on the next line measures the theme and
        // not a number chosen here.
        bar.resize(bar.sizeHint().width(), 404);
        EXPECT_LE(bar.width(), 8);
        // Filled by hand because the scroll bar's own initStyleOption is protected. The style
        // computes the parts from these values, so they have to mirror the bar.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = bar.value();
        option.sliderValue = bar.value();
        const auto part = [&](QStyle::SubControl control) {
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, control, &bar);
        };
        EXPECT_TRUE(part(QStyle::SC_ScrollBarAddLine).isEmpty()) << "no arrow buttons";
        EXPECT_TRUE(part(QStyle::SC_ScrollBarSubLine).isEmpty()) << "no arrow buttons";
        const QRect groove = part(QStyle::SC_ScrollBarGroove);
        const QRect handle = part(QStyle::SC_ScrollBarSlider);
        // A quarter of the content is in view: the handle is a quarter of the track, placed by the value.
        EXPECT_EQ(handle.height(), groove.height() / 4);
        // The handle travels over the part of the groove it does not cover. With a groove of 400
        // the handle is 100, and a value of 150 puts it 300 * 150 / 300 = 150 below the groove's
        // top. Multiplying before dividing matters in whole numbers: 150 / 300 alone would be 0.
        EXPECT_EQ(handle.top() - groove.top(), (groove.height() - handle.height()) * c.value / 300);
        // The track around the handle pages.
        const auto hit = [&](const QPoint& point) {
            return bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, &bar);
        };
        // At the end no track is left below the handle, so the point is taken above it. At the top
        // and half way there is track below.
        const bool atEnd = c.value == bar.maximum();
        const QPoint beside(handle.center().x(), atEnd ? handle.top() - 2 : handle.bottom() + 2);
        // Track above the handle pages back, track below it pages forward.
        EXPECT_EQ(hit(beside), atEnd ? QStyle::SC_ScrollBarSubPage : QStyle::SC_ScrollBarAddPage);
        EXPECT_EQ(hit(handle.center()), QStyle::SC_ScrollBarSlider);
    }
}

// A page behind a scroll area paints its own backdrop, as the shell does.
class BackdropPage final : public QWidget
{
public:
    // One source for the colour painted and the colour expected. It is opaque, so a pixel of it
    // can be compared exactly.
    static QColor backdrop() { return QColor(200, 30, 90); }

protected:
    // Fills the whole widget; children paint over it afterwards, so whatever stays transparent in
    // them shows this colour.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), backdrop()); }
};

TEST(AppTheme, scrollAreasShowThePageBehindThem)
{
    BackdropPage page;
    page.resize(300, 300);
    auto* layout = new QVBoxLayout(&page);
    QScrollArea* made = ViewParts::verticalScroll(&page, QStringLiteral("made"));
    // An empty widget paints nothing of its own, so any other colour at its centre comes from a
    // background filled in the scroll area.
    made->setWidget(new QWidget);
    auto* plain = new QScrollArea(&page);
    // Stretches the empty content over the viewport; having no size hint, it would not fill it by
    // itself.
    plain->setWidgetResizable(true);
    plain->setWidget(new QWidget);
    layout->addWidget(made);
    layout->addWidget(plain);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return plain->widget()->isVisible(); }));
    const QImage shown = page.grab().toImage();
    for (const QScrollArea* area : { made, plain }) {
        SCOPED_TRACE(area == made ? "made by the view parts" : "made plain");
        // The image has the page's coordinates, while the content's centre is in its own.
        const QPoint middle = area->widget()->mapTo(&page, area->widget()->rect().center());
        EXPECT_EQ(QColor(shown.pixel(middle)), BackdropPage::backdrop());
    }
}

// A field's edge stands at 3:1 or more against the page it lies on, as a control's boundary must: on the page's own
// colour and on the raised cards fields sit in. Measured on the pixels the theme paints.
TEST(AppTheme, fieldEdgesStandOutFromThePage)
{
    // Flattens a colour that may be translucent onto an opaque one, giving the colour really seen.
    // White at alpha 51 over black, for example, comes out as a grey of 51.
    const auto over = [](const QColor& top, const QColor& bottom) {
        QImage mixed(1, 1, QImage::Format_ARGB32);
        mixed.fill(bottom);
        QPainter painter(&mixed);
        painter.fillRect(mixed.rect(), top);
        painter.end();
        return QColor(mixed.pixel(0, 0));
    };
    const struct
    {
        const char* name;
        QColor page;
    } cases[] = {
        { "page", Theme::background() },
        { "card", over(Theme::surface(), Theme::background()) },
        { "raised card", over(Theme::surfaceRaised(), Theme::background()) },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette colours = page.palette();
        // Only the window colour is replaced in a copy of the page's palette; the other roles stay
        // the theme's.
        colours.setColor(QPalette::Window, testCase.page);
        page.setPalette(colours);
        auto* layout = new QVBoxLayout(&page);
        // The margin leaves bare page on all sides of the field, which the contrast below is
        // measured against.
        layout->setContentsMargins(12, 12, 12, 12);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("E-mail"));
        layout->addWidget(field);
        page.resize(240, 80);
        const QImage shown = page.grab().toImage();
        // Read after the grab, because the page is never shown and it is the grab that lays it
        // out.
        const QRect edge = field->geometry();
        const QPoint middle = edge.center();
        // The strongest of the two outermost pixels of each side, against the page beside it.
        const auto sideContrast = [&](QPoint outer, QPoint inward) {
            // Stepping against the inward direction lands just outside the field. For a left edge
            // at 12, the page is read at 11 and the edge at 12 and 13.
            const QColor beside = test::pixel(shown, outer.x() - inward.x(), outer.y() - inward.y());
            return std::max(test::contrast(test::pixel(shown, outer.x(), outer.y()), beside),
                test::contrast(test::pixel(shown, outer.x() + inward.x(), outer.y() + inward.y()), beside));
        };
        // Makes sure the page took the case's colour; otherwise the contrasts would be measured
        // against the wrong one.
        EXPECT_EQ(test::pixel(shown, 2, 2), testCase.page);
        EXPECT_GE(sideContrast({ edge.left(), middle.y() }, { 1, 0 }), 3.0);
        EXPECT_GE(sideContrast({ edge.right(), middle.y() }, { -1, 0 }), 3.0);
        EXPECT_GE(sideContrast({ middle.x(), edge.top() }, { 0, 1 }), 3.0);
        EXPECT_GE(sideContrast({ middle.x(), edge.bottom() }, { 0, -1 }), 3.0);
    }
}

// Qt gives scroll areas a strong focus policy by default, which would make Tab halt on the area
// before reaching the button inside.
TEST(AppTheme, scrollAreasAreNoStopInTheTabOrder)
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* area = new QScrollArea;
    auto* inside = new QPushButton(QStringLiteral("Inside"));
    area->setWidget(inside);
    layout->addWidget(first);
    layout->addWidget(area);
    page.show();
    page.activateWindow();
    // Keyboard focus is only given out in the active window, so without this wait focusWidget()
    // could still be null.
    ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), inside);
}

// Every kind of control the pages use shows the one ring when it has the focus, however the focus came: flat
// and default buttons, icon buttons, fields, switches on and off, menus, list rows and the painted close cross.
TEST(AppTheme, everyKindOfFocusableControlShowsTheRing)
{
    QWidget page;
    page.resize(420, 520);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* enter = new QPushButton(QStringLiteral("Enter"));
    enter->setObjectName(QStringLiteral("default"));
    enter->setDefault(true);
    auto* flat = new QPushButton;
    flat->setObjectName(QStringLiteral("flatRowWithLabels"));
    flat->setFlat(true);
    // The size hint of a push button comes from its own text and icon, not from a layout inside
    // it. With no text here, the minimum height keeps room for the labels.
    flat->setMinimumHeight(28);
    auto* labels = new QHBoxLayout(flat);
    labels->addWidget(new QLabel(QStringLiteral("Quick")));
    labels->addWidget(new QLabel(QStringLiteral("3 files")));
    auto* off = new QCheckBox;
    off->setObjectName(QStringLiteral("switchOff"));
    auto* on = new QCheckBox;
    on->setObjectName(QStringLiteral("switchOn"));
    on->setChecked(true);
    auto* worded = new QCheckBox(QStringLiteral("Start at log-in"));
    worded->setObjectName(QStringLiteral("switchWithWords"));
    worded->setChecked(true);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    auto* choice = new QComboBox;
    choice->setObjectName(QStringLiteral("choice"));
    choice->addItems({ QStringLiteral("One"), QStringLiteral("Two") });
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("list"));
    list->addItems({ QStringLiteral("First"), QStringLiteral("Second") });
    // Gives the list a current row, as its focus is shown on a row.
    list->setCurrentRow(0);
    list->setFixedHeight(60);
    auto* icons = new QHBoxLayout;
    icons->addWidget(
        ViewParts::symbolButton(QStringLiteral("xmark"), Theme::textSecondary(), 10, &page, "symbol", "Close"));
    icons->addWidget(new DismissButton(QStringLiteral("Dismiss"), &page));
    icons->addStretch();
    // The list's type is spelled out because the pointers are of different classes, from which no
    // common type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*> { enter, flat, off, on, worded, field, choice, list })
        column->addWidget(control);
    column->addLayout(icons);
    column->addStretch();
    page.show();
    page.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));
    // Joined into one string, so a single failure message names every control that lacks the ring.
    EXPECT_EQ(test::controlsWithoutFocusRing(page).join(QStringLiteral("; ")).toStdString(), "");
    test::render(page, "focus-rings");
}

// Return acts as Space on the focused button; a dialog's default buttons keep their own handling.
TEST(AppTheme, returnPressesTheFocusedButtonOnce)
{
    struct Case
    {
        const char* name;
        std::function<QAbstractButton*(QWidget*)> make;
        // How many times clicked must fire for one press of Return; 0 means the key leaves the
        // control alone.
        int presses;
    };
    const std::vector<Case> cases {
        { "push button", [](QWidget* parent) { return new QPushButton(QStringLiteral("Enter"), parent); }, 1 },
        { "tool button", [](QWidget* parent) { return new QToolButton(parent); }, 1 },
        { "auto-default push button",
            [](QWidget* parent) {
                auto* button = new QPushButton(QStringLiteral("OK"), parent);
                // An auto-default button already answers Return by itself. Expecting exactly 1
                // catches a second click from the theme's handling on top of that.
                button->setAutoDefault(true);
                return button;
            },
            1 },
        { "check box", [](QWidget* parent) { return new QCheckBox(QStringLiteral("Switch"), parent); }, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget page;
        new QVBoxLayout(&page);
        QAbstractButton* button = test.make(&page);
        page.layout()->addWidget(button);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));
        button->setFocus();
        // Counts the clicks instead of noting that one came, so a double press fails too.
        int presses = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(presses, test.presses);
    }
}

// Qt can hold a separate default font for each widget class, so a field and a menu may differ from
// the rest unless the theme covers them; both are compared with the theme's body font.
TEST(AppTheme, fieldsMenusAndHeadingsShareTheThemesFamily)
{
    const QString family = Theme::font(Theme::bodySize).family();
    EXPECT_EQ(QLineEdit().font().family(), family);
    EXPECT_EQ(QMenu().font().family(), family);
    EXPECT_EQ(Theme::pageTitleFont().family(), family);
    // A lower bound, not an exact size: fields may be larger than the desktop's text but not
    // smaller.
    EXPECT_GE(QLineEdit().font().pointSizeF(), Theme::desktopPointSize());
}
