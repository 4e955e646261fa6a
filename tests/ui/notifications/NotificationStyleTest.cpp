#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(NotificationStyleTest, onlyTheThreeExactTypesHaveTheirOwnIcon)
{
    const struct
    {
        const char* type;
        const char* symbol;
        QColor colour;
    } cases[] = {
        { "success", "checkmark.circle.fill", Theme::success() },
        { "warning", "exclamationmark.triangle.fill", Theme::warning() },
        { "error", "xmark.octagon.fill", Theme::danger() },
        { "info", "info.circle.fill", Theme::info() },
        { "", "info.circle.fill", Theme::info() },
        { "Error", "info.circle.fill", Theme::info() },
        { "critical", "info.circle.fill", Theme::info() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const NotificationStyle style = NotificationStyle::forType(QString::fromUtf8(c.type));
        EXPECT_EQ(style.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(style.colour, c.colour);
    }
}

} // namespace
} // namespace zarvo
