#include "ZarvoClient/UI/Components/Theme.h"

#include "ZarvoClient/UI/Components/Banner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zarvo;

TEST(Theme, severityColor_comparesTheLowerCasedWord)
{
    const struct
    {
        const char* word;
        const QColor& colour;
    } cases[] = {
        { "CRITICAL", Theme::danger() },
        { "High", Theme::danger() },
        { "medium", Theme::warning() },
        { "Warning", Theme::warning() },
        { "low", Theme::accent() },
        { "INFO", Theme::accent() },
        { "", Theme::textSecondary() },
        { "severe", Theme::textSecondary() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Theme::severityColor(QString::fromLatin1(c.word)), c.colour);
    }
}

TEST(Theme, fontFamily_takesCandidatesInOrderElseNone)
{
    const struct
    {
        QStringList installed;
        std::optional<QString> family;
    } cases[] = {
        { { "DejaVu Sans", "Roboto" }, "Roboto" },
        { { "Helvetica Neue", "Roboto" }, "Roboto" },
        { { "Helvetica Neue" }, "Helvetica Neue" },
        { { "DejaVu Sans", "Roboto Condensed" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.join(',').toStdString());
        EXPECT_EQ(Theme::fontFamily(c.installed), c.family);
    }
}

TEST(Theme, pointSize_followsTheDesktopsNormalTextAndKeepsSmallTextReadable)
{
    const struct
    {
        qreal size;
        qreal desktop;
        qreal points;
    } cases[] = {
        { Theme::bodySize, 10, 10 },
        { Theme::bodySize, 14, 14 },
        { 26, 10, 20 },
        { 19.5, 12, 18 },
        { 12, 10, 10 * 12.0 / 13 },
        { 9, 10, 8.5 },
        { 8, 12, 10.2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " on " << c.desktop);
        EXPECT_NEAR(Theme::pointSize(c.size, c.desktop), c.points, 1e-9);
    }
}

TEST(Theme, fonts_areSetInPointsAndExplanationsAreNeverBelowTheDesktopsText)
{
    const QFont font = Theme::font(11, QFont::DemiBold);
    EXPECT_EQ(font.pixelSize(), -1) << "set in points, so the desktop's scale and text size apply";
    EXPECT_DOUBLE_EQ(font.pointSizeF(), Theme::pointSize(11, Theme::desktopPointSize()));
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    for (const qreal size : { 8.0, 10.0, 13.0, 16.0 }) {
        SCOPED_TRACE(size);
        EXPECT_GE(Theme::explanationFont(size).pointSizeF(), Theme::desktopPointSize());
        EXPECT_EQ(Theme::explanationFont(size).family(), Theme::font(size).family());
    }
    EXPECT_GT(Theme::pageTitleFont().pointSizeF(), Theme::desktopPointSize());
}

TEST(Theme, sharedColoursHaveTheirOpacities)
{
    EXPECT_NEAR(Theme::warning().alphaF(), 0.88, 0.005);
    EXPECT_NEAR(Theme::textTertiary().alphaF(), 0.72, 0.005);
    EXPECT_NEAR(Theme::surface().alphaF(), 0.05, 0.005);
}

namespace {

double relativeLuminance(const QColor& colour)
{
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& one, const QColor& other)
{
    const double first = relativeLuminance(one);
    const double second = relativeLuminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// `top`, with its opacity, laid over the opaque `under`.
QColor laidOver(const QColor& top, const QColor& under)
{
    const double alpha = top.alphaF();
    const auto mix = [alpha](double over, double below) { return over * alpha + below * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), under.redF())), float(mix(top.greenF(), under.greenF())),
        float(mix(top.blueF(), under.blueF())));
}

// The lightest pixel of the shell's background over the whole main window.
QColor lightestShellColour()
{
    QImage shell(500, 600, QImage::Format_ARGB32);
    shell.fill(Qt::black);
    QPainter painter(&shell);
    Theme::paintShellBackground(painter, QRectF(shell.rect()));
    painter.end();
    QColor lightest = Qt::black;
    for (int y = 0; y < shell.height(); ++y)
        for (int x = 0; x < shell.width(); ++x)
            if (const QColor here = QColor::fromRgb(shell.pixel(x, y));
                relativeLuminance(here) > relativeLuminance(lightest))
                lightest = here;
    return lightest;
}

} // namespace

// WCAG AA: 4.5:1 for text against the lightest spot of the background it can sit on; the shell's glow is that
// spot, and a card's or a raised block's white veil over it lightens it further.
TEST(Theme, everyTextColourIsReadableOnTheLightestBackgroundItCanSitOn)
{
    const QColor shell = lightestShellColour();
    const QColor raised = laidOver(Theme::surfaceRaised(), shell);
    // A raised block inside a card, as a revealed password is: only primary text sits there.
    const QColor raisedInCard = laidOver(Theme::surfaceRaised(), laidOver(Theme::surface(), shell));
    const struct
    {
        const char* name;
        const QColor& text;
        QColor background;
    } cases[] = {
        { "primary in a raised card", Theme::textPrimary(), raisedInCard },
        { "secondary", Theme::textSecondary(), raised },
        { "tertiary", Theme::textTertiary(), raised },
        { "accent", Theme::accent(), raised },
        { "accent pale", Theme::accentPale(), raised },
        { "success", Theme::success(), raised },
        { "warning", Theme::warning(), raised },
        { "danger", Theme::danger(), raised },
        { "info", Theme::info(), raised },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const double ratio = contrast(laidOver(entry.text, entry.background), entry.background);
        EXPECT_GE(ratio, 4.5) << "on " << entry.background.name().toStdString();
    }
    // A banner's text sits on its own colour's tint.
    for (const Banner::Kind kind :
        { Banner::Kind::info, Banner::Kind::success, Banner::Kind::warning, Banner::Kind::error }) {
        SCOPED_TRACE(Banner::symbolName(kind).toStdString());
        QColor tint = Banner::colour(kind);
        tint.setAlphaF(tint.alphaF() * 0.12f);
        const QColor underBanner = laidOver(tint, shell);
        EXPECT_GE(contrast(laidOver(Banner::colour(kind), underBanner), underBanner), 4.5);
    }
}
