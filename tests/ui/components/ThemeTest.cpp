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

TEST(Theme, font_hasTheRequestedSizeAndWeight)
{
    const QFont font = Theme::font(11, QFont::DemiBold);
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

TEST(Theme, sharedColoursHaveTheirOpacities)
{
    EXPECT_EQ(Theme::accent(), QColor(102, 228, 255));
    EXPECT_NEAR(Theme::warning().alphaF(), 0.82, 0.005);
    EXPECT_NEAR(Theme::textTertiary().alphaF(), 0.38, 0.005);
    EXPECT_NEAR(Theme::surface().alphaF(), 0.05, 0.005);
}
