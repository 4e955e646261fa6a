#include "ZarvoClient/Backend/Management/HostName.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(HostName, TheShortNameOrLinuxWhenTheMachineHasNone)
{
    const struct
    {
        const char* given;
        const char* name;
    } cases[] = {
        { "desk-7", "desk-7" },
        { " desk-7.office.example.com\n", "desk-7" },
        { "", "Linux" },
        { " \t\n", "Linux" },
        { ".example.com", "Linux" },
        { "(none)", "Linux" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.given);
        EXPECT_EQ(HostName::shortName(QString::fromUtf8(each.given)), QString::fromUtf8(each.name));
    }
}
