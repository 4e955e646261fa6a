/*
 * Turns widgets into images and measures what the images, the accessible names and the keyboard
 * focus show. Drawn pixels go through pixel() and contrast() or a share of light pixels, and the
 * findings come back as string lists in which empty means nothing to report, so a test can compare
 * them with an empty QStringList. render() works on a widget that was never shown, while the focus
 * ring and Tab checks show the real window, wait for it to be active and move the application's
 * focus. PNG files go to ZARVO_RENDER_DIR, and a GoogleTest environment applies the theme before
 * the first test.
 */
#include "Render.h"

#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WindowRoles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarvo::test {

namespace {

// Views are rendered as the client shows them: under the theme the program applies at start-up.
class AppThemeEnvironment final : public ::testing::Environment
{
    // GoogleTest calls this from RUN_ALL_TESTS, not during static initialisation, so a
    // QApplication made before that call already exists here.
    void SetUp() override
    {
        AppTheme::apply();
        WindowRoles::install();
    }
};
// The variable exists to make the registration run at static initialisation. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
[[maybe_unused]] const ::testing::Environment* const appTheme
    = ::testing::AddGlobalTestEnvironment(new AppThemeEnvironment);

// The casts match subclasses too: a check box counts as a button and a scroll bar as a slider.
// Labels and plain containers match none of them, so lightControls() passes no judgement on them.
bool isControl(const QWidget& widget)
{
    return qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QAbstractSlider*>(&widget)
        || qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QTextEdit*>(&widget)
        || qobject_cast<const QPlainTextEdit*>(&widget) || qobject_cast<const QAbstractItemView*>(&widget)
        || qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget)
        || qobject_cast<const QProgressBar*>(&widget) || qobject_cast<const QMenu*>(&widget)
        || qobject_cast<const QDialog*>(&widget);
}

// The part of the control that shows whether it follows the theme.
QRect telltale(const QWidget& widget)
{
    // The words beside a check box are not part of its box, so the style is asked for the
    // indicator alone. The rectangle is in the widget's own coordinates, as is the whole rect
    // returned for other controls.
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    }
    return widget.rect();
}

// Falls back to the class name so that messages and picture files have a name even for widgets
// without an object name.
QString nameOf(const QWidget& widget)
{
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// The root as the window shows it, over the shell's background, at one pixel a unit.
QImage shownOverShell(QWidget& root)
{
    QImage shown(root.size(), QImage::Format_ARGB32);
    QPainter painter(&shown);
    // The background has to come first: a new QImage holds uninitialised pixels. DrawChildren
    // without DrawWindowBackground then keeps the root's own background from covering it.
    Theme::paintShellBackground(painter, QRectF(shown.rect()));
    root.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return shown;
}

// Where a control's ring goes: round a switch and its words, round a list's current row, else round it all.
QRect ringArea(const QWidget& control)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
        const QRect indicator = telltale(control);
        if (box->text().isEmpty())
            return indicator;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect words = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // The style's contents rectangle may run on past the words, so the width comes from the
        // text itself plus 8. With an indicator at x 0 to 17, words starting at 24 and a text 60
        // wide, the area spans x 0 to 91.
        return indicator.united(
            QRect(words.left(), 0, box->fontMetrics().horizontalAdvance(box->text()) + 8, box->height()));
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&control); view && view->currentIndex().isValid()) {
        const QRect row = view->visualRect(view->currentIndex());
        // visualRect() answers in viewport coordinates; the shift by the viewport's offset makes
        // it the view's own, like the other results.
        return row.translated(view->viewport()->mapTo(view, QPoint()));
    }
    return control.rect();
}

// The longest run of changed pixels on the line from `from` stepping by `step`, `length` pixels long.
int longestRun(const QImage& before, const QImage& after, QPoint from, QPoint step, int length)
{
    // A pixel outside the image counts as unchanged and breaks the run. Both images must have the
    // same size, as the bounds are checked against the first one alone. Changes of no, yes, yes,
    // no, yes give 2.
    int longest = 0;
    int run = 0;
    for (int i = 0; i < length; ++i, from += step) {
        const bool changed = before.rect().contains(from)
            && contrast(pixel(before, from.x(), from.y()), pixel(after, from.x(), from.y())) >= 3.0;
        run = changed ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The control's place in `common`, an ancestor, as the layout puts it: what a scrolled area holds stands where it
// would unscrolled, cut to the area's height, against what is outside the area.
QRect placeIn(const QWidget& control, const QWidget& common)
{
    // The walk climbs from parent to parent until it meets `common`, so `common` must be the
    // control itself or one of its ancestors; the loop has no other end.
    QRect place(QPoint(), control.size());
    const QWidget* at = &control;
    while (at != &common) {
        const QWidget* parent = at->parentWidget();
        const auto* area
            = parent != nullptr ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        // Here `at` is the content inside a viewport, and its pos() carries the scroll offset, so
        // it is left out of the sum. A control at y 500 in a viewport 400 high is put at 399,
        // however far the area is scrolled. When `common` is the area or its viewport, both
        // compared controls share the same scrolling and the plain positions serve.
        if (area != nullptr && area->viewport() == parent && parent != &common && area != &common) {
            // Unscrolled, and no lower than the area's foot: what is below it comes after all it holds.
            place.moveTop(std::min(place.top(), parent->height() - 1));
            at = parent;
            continue;
        }
        place.translate(at->pos());
        at = parent;
    }
    return place;
}

// Whether `later`, reached by Tab after `earlier`, stands before it on the screen.
bool standsBefore(const QWidget& later, const QWidget& earlier)
{
    // Climbs to the nearest widget that holds both, so that the two places are in the same
    // coordinates. If one control contains the other, neither stands before the other and the
    // answer is false.
    const QWidget* common = &earlier;
    while (common != nullptr && common != &later && !common->isAncestorOf(&later))
        common = common->parentWidget();
    if (common == nullptr || common == &later || common == &earlier)
        return false;
    const QRect first = placeIn(earlier, *common);
    const QRect second = placeIn(later, *common);
    // Two controls share a line when the centre of one falls within the height of the other. One
    // spanning y 10 to 29 has its centre at 19, so it is on the line of one spanning 0 to 39, and
    // their horizontal centres decide. Equal centres give false both ways.
    const bool oneLine = (second.center().y() >= first.top() && second.center().y() <= first.bottom())
        || (first.center().y() >= second.top() && first.center().y() <= second.bottom());
    if (oneLine)
        return later.isRightToLeft() ? second.center().x() > first.center().x()
                                     : second.center().x() < first.center().x();
    return second.center().y() < first.center().y();
}

// The coordinates are where the control stands in the window at this moment, scrolling included,
// unlike those of placeIn().
QString placed(const QWidget& control)
{
    const QPoint at = control.mapTo(control.window(), QPoint());
    const QString accessible
        = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&control))->text(QAccessible::Name);
    return QStringLiteral("%1 \"%2\" (%3, %4)").arg(nameOf(control), accessible).arg(at.x()).arg(at.y());
}

// One look at `control` before and after it takes the focus: what is missing, or nothing when its ring is seen.
std::optional<QString> focusRingUnseen(QWidget& root, QWidget& control)
{
    // The first picture must show no focus at all, or a ring already there would not count as a
    // change. Events are processed after each focus change so that its effects are in the picture.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QCoreApplication::processEvents();
    const QImage before = shownOverShell(root);
    // The Tab reason matters: a control may show its ring for keyboard focus and not for a mouse
    // click.
    control.setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage after = shownOverShell(root);
    if (!control.hasFocus())
        return nameOf(control) + QStringLiteral(" takes no focus");
    // Clipped to what is visible, then moved into the root's coordinates, which are also pixel
    // positions since shownOverShell() draws one pixel a unit. A control with no visible part has
    // nothing to measure and is not reported.
    const QRect seen = ringArea(control)
                           .intersected(control.visibleRegion().boundingRect())
                           .translated(control.mapTo(&root, QPoint()));
    if (seen.isEmpty())
        return std::nullopt;
    // Three pixels wider on each side, because a ring may be drawn just outside the control.
    const QRect area = seen.adjusted(-3, -3, 3, 3).intersected(before.rect());
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            changed += contrast(pixel(before, x, y), pixel(after, x, y)) >= 3.0 ? 1 : 0;
    }
    const QPoint middle = seen.center();
    // Four lines start 3 pixels outside the middle of each side and run inwards to about the
    // centre, so each measures its own side. For a control 100 wide, the horizontal ones are 53
    // pixels long.
    const int across = seen.width() / 2 + 3;
    const int down = seen.height() / 2 + 3;
    const int thinnest = std::min({ longestRun(before, after, QPoint(seen.left() - 3, middle.y()), { 1, 0 }, across),
        longestRun(before, after, QPoint(seen.right() + 3, middle.y()), { -1, 0 }, across),
        longestRun(before, after, QPoint(middle.x(), seen.top() - 3), { 0, 1 }, down),
        longestRun(before, after, QPoint(middle.x(), seen.bottom() + 3), { 0, -1 }, down) });
    // The outline's length in pixels. A control of 100 by 30 gives 260, so at least 130 pixels
    // must change; a full ring 2 pixels thick just inside it changes 504. The thickness test alone
    // would accept four short marks at the middles of the sides.
    const int edge = 2 * (seen.width() + seen.height());
    if (thinnest >= 2 && changed >= edge / 2)
        return std::nullopt;
    // The two pictures, to see what the ring lacks.
    QDir().mkpath(QStringLiteral(ZARVO_RENDER_DIR));
    // The name is the key, so a later look, or another control of the same name, overwrites these
    // pictures.
    before.save(QStringLiteral(ZARVO_RENDER_DIR "/unseen-focus-%1-before.png").arg(nameOf(control)));
    after.save(QStringLiteral(ZARVO_RENDER_DIR "/unseen-focus-%1-after.png").arg(nameOf(control)));
    return QStringLiteral("%1 (thinnest side %2 px, %3 pixels changed round an edge of %4)")
        .arg(nameOf(control))
        .arg(thinnest)
        .arg(changed)
        .arg(edge);
}

} // namespace

QImage render(QWidget& widget, const QString& name, Backdrop backdrop)
{
    // Runs on leaving the function, after the grab has painted the view, so icons requested while
    // painting are in the log by then. The expectations are non-fatal: the picture is still saved
    // and returned when they fail.
    const auto checkTheme = qScopeGuard([&] {
        EXPECT_EQ(lightControls(widget), QStringList()) << "controls off the dark theme in " << name.toStdString();
        EXPECT_EQ(missingIcons(), QStringList()) << "icons missing in " << name.toStdString();
    });
    // A view grabbed on its own is a window, which would paint the palette's background behind it.
    if (widget.isWindow())
        widget.setAttribute(Qt::WA_TranslucentBackground);
    const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shown(grabbed.size(), QImage::Format_ARGB32);
    // Needed for Backdrop::none, where nothing else is painted beneath the grab and the new
    // image's pixels are uninitialised.
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    if (backdrop == Backdrop::shell)
        Theme::paintShellBackground(painter, QRectF(shown.rect()));
    painter.drawImage(0, 0, grabbed);
    painter.end();
    QDir().mkpath(QStringLiteral(ZARVO_RENDER_DIR));
    shown.save(QStringLiteral(ZARVO_RENDER_DIR "/%1.png").arg(name));
    return grabbed;
}

// Each channel is made linear before weighting, as sRGB values are not proportional to light. The
// 0.05 keeps the division defined for black: white against black gives 1.05 / 0.05 = 21, and equal
// colours give 1. The order of the arguments does not matter.
double contrast(const QColor& one, const QColor& other)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](qreal channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double first = luminance(one);
    const double second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The coordinates must lie inside the image; callers clip or test them first. fromRgba() keeps the
// alpha, which countNear() relies on.
QColor pixel(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

// Each channel is judged by itself and the limit is included: with a tolerance of 24, 100 is near
// 124 but not 125.
bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int minimumAlpha, int tolerance)
{
    int count = 0;
    // Clipping keeps pixel() within the image. An area wholly outside leaves an empty rectangle,
    // the loops do not run and the count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor candidate = pixel(image, x, y);
            // The alpha limit is excluded: at the default of 60, a pixel with alpha 60 is skipped
            // and one with 61 can count.
            if (candidate.alpha() > minimumAlpha && near(candidate, colour, tolerance))
                ++count;
        }
    }
    return count;
}

QStringList missingIcons()
{
    // Messages may still be waiting to be written, and reading the file before they are would miss
    // icons.
    Log::waitForPendingWrites();
    static const QRegularExpression missing(QStringLiteral("Icon \"([^\"]+)\" is missing"));
    QStringList names;
    auto found = missing.globalMatch(QString::fromUtf8(fileContents(AppPaths::errorLogFile())));
    // A name appears once for each message about it. The log is not reset here, so an icon
    // reported during one render is found again by later calls for as long as its message stays in
    // the file.
    while (found.hasNext())
        names.append(found.next().captured(1));
    return names;
}

double lightShare(const QImage& image)
{
    // A null image has no pixels, and the share would divide by zero.
    if (image.isNull())
        return 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = pixel(image, x, y);
            const int low = std::min({ colour.red(), colour.green(), colour.blue() });
            const int high = std::max({ colour.red(), colour.green(), colour.blue() });
            // Bright in all channels and close to grey: (230, 230, 225) counts, while (255, 220,
            // 190) does not, as its channels are 65 apart. Alpha plays no part, so callers should
            // pass an image already painted over something opaque.
            if (low >= 190 && high - low <= 40)
                ++light;
        }
    }
    return double(light) / (image.width() * image.height());
}

QStringList lightControls(QWidget& root)
{
    QList<QWidget*> candidates = root.findChildren<QWidget*>();
    // findChildren() leaves out the root, which may itself be a control, such as a dialog or a
    // menu.
    candidates.prepend(&root);
    QStringList light;
    for (QWidget* widget : candidates) {
        // Views are often grabbed without being shown: what the view would show counts.
        if ((widget != &root && !widget->isVisibleTo(&root)) || !isControl(*widget))
            continue;
        const QRect area = telltale(*widget);
        if (area.isEmpty())
            continue;
        // Over the window's darkest colour, so a control that paints nothing reads as dark.
        QImage shown(area.size() * widget->devicePixelRatio(), QImage::Format_ARGB32);
        // The image was sized in device pixels; with the ratio set, the painter works in the
        // widget's units and the grab fills the image exactly.
        shown.setDevicePixelRatio(widget->devicePixelRatio());
        shown.fill(Theme::background());
        QPainter painter(&shown);
        painter.drawPixmap(0, 0, widget->grab(area));
        painter.end();
        // The share must exceed 0.4, so light text or a thin light border on a dark control
        // passes: an indicator of 20 by 20 needs more than 160 light pixels to be named.
        if (lightShare(shown) > 0.4)
            light.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName());
    }
    return light;
}

QStringList controlsWithoutFocusRing(QWidget& root)
{
    QWidget* window = root.window();
    window->show();
    window->activateWindow();
    // Activation is asynchronous, and in an inactive window no widget has focus, so each control
    // would be reported as taking none.
    if (!waitUntil([&] { return window->isActiveWindow(); }))
        return { QStringLiteral("the window never became active") };
    QList<QWidget*> controls;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // TabFocus is compared in full because policies are combined flags; StrongFocus passes,
        // ClickFocus does not. A widget with a focus proxy hands its focus to another widget,
        // which is looked at for itself.
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
            && widget->focusProxy() == nullptr)
            controls.append(widget);
    }
    QStringList unseen;
    for (QWidget* control : controls) {
        for (QWidget* above = control->parentWidget(); above != nullptr && above != &root;
             above = above->parentWidget()) {
            // Goes from the innermost scroll area outwards, so nested areas each bring the control
            // into view. The margin of 4 leaves room for the 3 pixels focusRingUnseen() examines
            // outside it.
            if (auto* area = qobject_cast<QScrollArea*>(above))
                area->ensureWidgetVisible(control, 4, 4);
        }
        // A moving picture under the ring (the power button's pulse) can match it for a moment: a ring is unseen
        // only if it is unseen in each of three looks, a moment apart.
        std::optional<QString> missing = focusRingUnseen(root, *control);
        // The first look that sees the ring ends the loop; otherwise the text of the last look is
        // what gets reported.
        for (int look = 1; look < 3 && missing; ++look) {
            QTest::qWait(150);
            missing = focusRingUnseen(root, *control);
        }
        if (missing)
            unseen.append(*missing);
    }
    return unseen;
}

QStringList repeatedNames(QWidget& root)
{
    QStringList names;
    QStringList repeated;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if the root did, so the window need not
        // be open for this check.
        if (!widget->isVisibleTo(&root) || (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
            continue;
        const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        if (name.isEmpty()) {
            repeated.append(QStringLiteral("no name: ") + nameOf(*widget));
            continue;
        }
        // A name is listed once however often it recurs: three controls called "Save" give one
        // entry. Unnamed controls were handled above, so they are not taken for repeats of each
        // other.
        if (names.contains(name) && !repeated.contains(name))
            repeated.append(name);
        names.append(name);
    }
    return repeated;
}

QStringList tabStepsAgainstTheScreen(QWidget& root)
{
    QWidget* window = root.window();
    window->show();
    window->activateWindow();
    if (!waitUntil([&] { return window->isActiveWindow(); }))
        return { QStringLiteral("the window never became active") };
    QCoreApplication::processEvents();
    const auto reachable = [&root](const QWidget* widget) {
        return (widget == &root || root.isAncestorOf(widget)) && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
            && widget->isVisible() && widget->isEnabled() && widget->focusProxy() == nullptr;
    };
    QList<QWidget*> controls;
    // The focus chain is a ring that includes the window, so arriving back at the window ends it.
    // This collects what Tab ought to reach, for comparison with what the key presses really do.
    for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
        if (reachable(next))
            controls.append(next);
    }
    if (controls.isEmpty())
        return {};
    // Tab goes round: the walk starts on the control that stands first on the screen.
    QWidget* first = controls.first();
    for (QWidget* control : std::as_const(controls)) {
        if (standsBefore(*control, *first))
            first = control;
    }
    first->setFocus(Qt::TabFocusReason);
    QStringList against;
    QList<QWidget*> order;
    // Ends when the focus returns to a control already walked, or when nothing has it. Focused
    // widgets outside the reachable set are stepped over without being recorded, so the next
    // comparison is still with the last reachable control.
    for (QWidget* focused = QApplication::focusWidget(); focused != nullptr && !order.contains(focused);) {
        if (reachable(focused)) {
            if (!order.isEmpty() && standsBefore(*focused, *order.last()))
                against.append(placed(*order.last()) + QStringLiteral(" → ") + placed(*focused));
            order.append(focused);
        }
        // A real key press, so a control that keeps Tab for itself, as a text editor may, shows up
        // as focus that does not move. The walk cannot go on from there, and the controls after it
        // are then listed as never reached too.
        QTest::keyClick(focused, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (QApplication::focusWidget() == focused) {
            against.append(QStringLiteral("Tab stays on ") + placed(*focused));
            break;
        }
        focused = QApplication::focusWidget();
        // A bound on the walk, for a chain that keeps offering new controls.
        if (order.size() > 500)
            break;
    }
    for (QWidget* control : std::as_const(controls)) {
        if (!order.contains(control))
            against.append(QStringLiteral("never reached: ") + placed(*control));
    }
    // The whole walk is added just when something was found, so the list stays empty for a good
    // order.
    if (!against.isEmpty()) {
        QStringList walked;
        for (const QWidget* control : std::as_const(order))
            walked.append(placed(*control));
        against.append(QStringLiteral("the walk: ") + walked.join(QStringLiteral(", ")));
    }
    return against;
}

} // namespace zarvo::test
