#include "ZarvoClient/UI/Components/Theme.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(Theme::accent(), QColor(102, 228, 255));
    EXPECT_NEAR(Theme::warning().alphaF(), 0.82, 0.005);
    EXPECT_NEAR(Theme::textTertiary().alphaF(), 0.38, 0.005);
    EXPECT_NEAR(Theme::surface().alphaF(), 0.05, 0.005);
}
