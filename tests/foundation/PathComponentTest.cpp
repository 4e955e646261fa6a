#include "ZarvoFoundation/PathComponent.h"
#include "ZarvoFoundation/Whitespace.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(PathComponent, isSafe_table)
{
    struct Case
    {
        QString text;
        bool safe;
    } cases[] = {
        { "acme", true },
        { "user@acme.com", true },
        { "my company", true },
        { "...", true },
        { ".hidden", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "a/b", false },
        { "/", false },
        { "../etc", false },
        { QString("a") + QChar(u'\0'), false },
        { "trailing/", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PathComponent::isSafe(c.text), c.safe);
    }
}

TEST(Whitespace, trimmedSpaces_keepsLineBreaks)
{
    struct Case
    {
        QString text;
        QString trimmed;
    } cases[] = {
        { " \t a b \t ", "a b" },
        { QString(QChar(0x00A0)) + "x" + QChar(0x2003), "x" },
        { "\nx\n", "\nx\n" },
        { " \n ", "\n" },
        { "   ", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(trimmedSpaces(c.text), c.trimmed);
    }
}
