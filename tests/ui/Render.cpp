#include "Render.h"

#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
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
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace zarvo::test {

namespace {

// Views are rendered as the client shows them: under the theme the program applies at start-up.
class AppThemeEnvironment final : public ::testing::Environment
{
    void SetUp() override { AppTheme::apply(); }
};
[[maybe_unused]] const ::testing::Environment* const appTheme
    = ::testing::AddGlobalTestEnvironment(new AppThemeEnvironment);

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
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    }
    return widget.rect();
}

} // namespace

QImage render(QWidget& widget, const QString& name, Backdrop backdrop)
{
    const auto checkTheme = qScopeGuard([&] {
        EXPECT_EQ(lightControls(widget), QStringList()) << "controls off the dark theme in " << name.toStdString();
        EXPECT_EQ(missingIcons(), QStringList()) << "icons missing in " << name.toStdString();
    });
    // A view grabbed on its own is a window, which would paint the palette's background behind it.
    if (widget.isWindow())
        widget.setAttribute(Qt::WA_TranslucentBackground);
    const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shown(grabbed.size(), QImage::Format_ARGB32);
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

QColor pixel(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int minimumAlpha, int tolerance)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor candidate = pixel(image, x, y);
            if (candidate.alpha() > minimumAlpha && near(candidate, colour, tolerance))
                ++count;
        }
    }
    return count;
}

QStringList missingIcons()
{
    Log::waitForPendingWrites();
    static const QRegularExpression missing(QStringLiteral("Icon \"([^\"]+)\" is missing"));
    QStringList names;
    auto found = missing.globalMatch(QString::fromUtf8(fileContents(AppPaths::errorLogFile())));
    while (found.hasNext())
        names.append(found.next().captured(1));
    return names;
}

double lightShare(const QImage& image)
{
    if (image.isNull())
        return 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = pixel(image, x, y);
            const int low = std::min({ colour.red(), colour.green(), colour.blue() });
            const int high = std::max({ colour.red(), colour.green(), colour.blue() });
            if (low >= 190 && high - low <= 40)
                ++light;
        }
    }
    return double(light) / (image.width() * image.height());
}

QStringList lightControls(QWidget& root)
{
    QList<QWidget*> candidates = root.findChildren<QWidget*>();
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
        shown.setDevicePixelRatio(widget->devicePixelRatio());
        shown.fill(Theme::background());
        QPainter painter(&shown);
        painter.drawPixmap(0, 0, widget->grab(area));
        painter.end();
        if (lightShare(shown) > 0.4)
            light.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName());
    }
    return light;
}

} // namespace zarvo::test
