/*
 * Checks how an operation's error, whether a plain code, a refusal or a translated helper error,
 * turns into readable text, and when two such errors count as equal. The first test walks one
 * table of constructed errors through `description()`. The second compares errors directly,
 * because equality has to take in the refusal and the detail as well as the code.
 */
#include "ZarvoClient/Core/OperationError.h"
#include "ZarvoHelperProtocol/HelperError.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(OperationError, eachCodeReadsAsTheTableSays)
{
    using Code = OperationError::Code;
    const struct
    {
        const char* name;
        OperationError error;
        // Null means the expected text is taken from the helper error itself, so the unreachable
        // case holds without copying its wording here.
        const char* text;
    } cases[] = {
        { "not found", Code::notFound, "That item no longer exists." },
        { "not installed", Code::notInstalled, "That component is not installed on this computer." },
        { "a refusal, from the one table", Refusal::pathOutsideSandbox,
            "That path is outside Zarvo Client's own directory and was refused." },
        { "a refusal without a text names its word", Refusal::symlinkRedirect, "symlink_redirect" },
        { "rules unavailable", Code::rulesUnavailable, "The protection rules are not available right now." },
        { "already in words", { Code::failed, QStringLiteral("Disk full.") }, "Disk full." },
        { "the helper's known word becomes its refusal",
            OperationError::fromHelper(HelperError::refused(QStringLiteral("not_authorized"))),
            "An administrator must allow this." },
        { "the helper's unknown word stays as it came",
            OperationError::fromHelper(HelperError::refused(QStringLiteral("Not_Authorized"))), "Not_Authorized" },
        { "the helper unreachable", OperationError::fromHelper(HelperError::notRunning()), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), c.text ? QString::fromUtf8(c.text) : HelperError::notRunning().description());
    }
}

TEST(OperationError, codesCompareWithTheirRefusalAndDetail)
{
    const OperationError full = OperationError::Code::trustFull;
    EXPECT_EQ(full, OperationError(OperationError::Code::trustFull));
    EXPECT_NE(full, OperationError(OperationError::Code::notFound));
    // The helper's word is mapped to a refusal during translation, so the result equals an error
    // built directly from that refusal.
    EXPECT_EQ(OperationError::fromHelper(HelperError::refused(QStringLiteral("already_running"))),
        OperationError(Refusal::alreadyRunning));
    EXPECT_EQ(OperationError::fromHelper(HelperError::refused(QStringLiteral("already_running"))).refusal(),
        Refusal::alreadyRunning);
    // Same code, different detail: comparing codes alone would make these two equal.
    EXPECT_NE(OperationError(OperationError::Code::failed, QStringLiteral("a")),
        OperationError(OperationError::Code::failed, QStringLiteral("b")));
    EXPECT_EQ(full.description(), "The safe list is full. Remove an entry before adding another.");
}
