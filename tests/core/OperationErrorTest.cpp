#include "ZarvoClient/Core/OperationError.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(OperationError, message_table)
{
    struct Case
    {
        const char* token;
        const char* text;
    } cases[] = {
        { "not_found", "That item no longer exists." },
        { "not_installed", "That component is not installed on this computer." },
        { "path_outside_sandbox", "That path is outside Zarvo Client's own directory and was refused." },
        { "rules_unavailable", "The protection rules are not available right now." },
        { "Not_Found", "Not_Found" },
        { "something_else", "something_else" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(OperationError::message(c.token), c.text);
    }
}

TEST(OperationError, literalTokens_compareAndDescribe)
{
    const OperationError full = "trust_full";
    EXPECT_EQ(full, OperationError("trust_full"));
    EXPECT_NE(full, OperationError("Trust_full"));
    EXPECT_EQ(full.description(), "The safe list is full. Remove an entry before adding another.");
}
