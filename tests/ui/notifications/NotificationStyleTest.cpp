/*
 * Looks up the style of each severity in the table and compares its symbol name and its theme
 * colour with the expected pair.
 */
#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(NotificationStyleTest, eachSeverityHasItsIconAndColour)
{
    // Colours are taken from Theme when the test runs, so a changed palette does not break it; a
    // severity mapped to another one's colour does.
    const struct
    {
        Severity severity;
        const char* symbol;
        QColor colour;
    } cases[] = {
        { Severity::success, "checkmark.circle.fill", Theme::success() },
        { Severity::warning, "exclamationmark.triangle.fill", Theme::warning() },
        { Severity::error, "xmark.octagon.fill", Theme::danger() },
        { Severity::info, "info.circle.fill", Theme::info() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(severityWord(c.severity).toStdString());
        const NotificationStyle style = NotificationStyle::of(c.severity);
        EXPECT_EQ(style.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(style.colour, c.colour);
    }
}

} // namespace
} // namespace zarvo
