#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoClient/Core/OperationError.h"
#include "ZarvoHelperProtocol/HelperError.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace zarvo;

// Every refusal has its own word, and the word names it back.
TEST(Refusals, eachRefusalHasOneWord_thatNamesItBack)
{
    QSet<QString> words;
    for (int value = 0; value <= static_cast<int>(Refusal::tunnelNotConnected); ++value) {
        const auto refusal = static_cast<Refusal>(value);
        const QString word = Refusals::word(refusal);
        SCOPED_TRACE(word.toStdString());
        EXPECT_FALSE(word.isEmpty());
        EXPECT_FALSE(words.contains(word));
        words.insert(word);
        EXPECT_EQ(Refusals::fromWord(word), refusal);
    }
    EXPECT_EQ(Refusals::fromWord(u"Not_Authorized"), std::nullopt);
    EXPECT_EQ(Refusals::fromWord(u""), std::nullopt);
}

// A word a root service sends reads the same whichever error carries it.
TEST(Refusals, aRootServicesWord_readsTheSameAsAHelperRefusalAndAsAnOperationResult)
{
    struct Case
    {
        const char* word;
        const char* text;
    } cases[] = {
        { "path_outside_sandbox", "That path is outside Zarvo Client's own directory and was refused." },
        { "already_running", "That is already running." },
        { "unreadable", "The file could not be read." },
        { "not_authorized", "An administrator must allow this." },
        { "config_unreadable", "The agent's configuration file could not be read." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(HelperError::refused(QString::fromLatin1(c.word)).description(), QString::fromUtf8(c.text));
        EXPECT_EQ(
            OperationError(*Refusals::fromWord(QString::fromLatin1(c.word))).description(), QString::fromUtf8(c.text));
    }
    // Without a text of its own, each error names the word in its own way.
    EXPECT_EQ(HelperError::refused(QStringLiteral("symlink_redirect")).description(),
        QStringLiteral("The VPN connection could not be started (symlink_redirect)."));
    EXPECT_EQ(OperationError(Refusal::symlinkRedirect).description(), QStringLiteral("symlink_redirect"));
}

TEST(Refusals, aHelperErrorNamesItsRefusal_onlyForAKnownRefusedWord)
{
    EXPECT_EQ(HelperError::refused(QStringLiteral("not_authorized")).refusal(), Refusal::notAuthorized);
    EXPECT_EQ(HelperError::refused(QStringLiteral("process_gone")).refusal(), std::nullopt);
    EXPECT_EQ(HelperError::notRunning().refusal(), std::nullopt);
}
