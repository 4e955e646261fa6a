/*
 * Pins the plain rules behind the assistant's conversation: when a draft can be sent, what
 * question it becomes, how an answer is typed out, which waiting words are shown and how many
 * messages are kept. The tests call free functions with tables of values, so no widget or event
 * loop is involved. Lengths are counted in characters as a reader sees them, which matters once
 * emoji or combining accents appear.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaConversationRules.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zarvo {
namespace {

namespace Rules = OssiaConversationRules;

TEST(OssiaConversationRules, SendButtonNeedsTextAndNothingRunningOrBlocking)
{
    struct Case
    {
        const char* name;
        QString draft;
        bool busy;
        bool blocked;
        bool enabled;
    };
    // Spaces and tabs, the no-break and em space included, do not count as text, but line breaks
    // do. A draft of line breaks alone therefore enables the button although question() below
    // finds nothing in such a draft.
    const Case cases[] = {
        { "text", QStringLiteral("how much disk is left?"), false, false, true },
        { "empty", QString(), false, false, false },
        { "spaces and tabs only", QStringLiteral(" \t\u00A0\u2003 "), false, false, false },
        { "line breaks only", QStringLiteral("\n\r\n"), false, false, true },
        { "busy", QStringLiteral("hi"), true, false, false },
        { "blocked", QStringLiteral("hi"), false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::sendEnabled(c.draft, c.busy, c.blocked), c.enabled);
    }
}

TEST(OssiaConversationRules, AQuestionIsTheDraftWithoutOuterSpaceAndLineBreaks)
{
    // Only the outer blanks go; a break between two lines is part of the question. A draft with
    // nothing left gives nullopt, not an empty string.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        { QStringLiteral("  what uses memory?\n"), QStringLiteral("what uses memory?") },
        { QStringLiteral("\n\u2028\u0085\t "), std::nullopt },
        { QStringLiteral("two\nlines"), QStringLiteral("two\nlines") },
        { QString(), std::nullopt },
    };
    for (const auto& [draft, expected] : cases) {
        SCOPED_TRACE(draft.toStdString());
        EXPECT_EQ(Rules::question(draft), expected);
    }
}

TEST(OssiaConversationRules, TypingOutTakesAtMostNinetyFiveSteps)
{
    struct Case
    {
        const char* name;
        QString answer;
        bool reduceMotion;
        qsizetype steps;
        qsizetype firstStep;
    };
    // The numbers fit a step of length / 48 in whole numbers, but at least 1. So 95 characters
    // take 95 steps of 1, the longest run, while 96 take 48 steps of 2. 4801 characters take 48
    // steps of 100 and a last one of 1.
    const Case cases[] = {
        { "empty", QString(), false, 0, 0 },
        { "one character", QStringLiteral("a"), false, 1, 1 },
        { "48 characters", QString(48, u'x'), false, 48, 1 },
        { "95 characters", QString(95, u'x'), false, 95, 1 },
        { "96 characters", QString(96, u'x'), false, 48, 2 },
        { "100 characters", QString(100, u'x'), false, 50, 2 },
        { "4800 characters", QString(4800, u'x'), false, 48, 100 },
        { "4801 characters", QString(4801, u'x'), false, 49, 100 },
        { "reduced motion", QString(100, u'x'), true, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qsizetype> steps = Rules::typeOutSteps(c.answer, c.reduceMotion);
        ASSERT_EQ(steps.size(), c.steps);
        // first() and last() need a non-empty list.
        if (steps.isEmpty())
            continue;
        EXPECT_EQ(steps.first(), c.firstStep);
        // The entries are the lengths reached so far, so the last is the whole answer. Comparing
        // with size() works because these answers are plain ASCII, one QChar to a character.
        EXPECT_EQ(steps.last(), c.answer.size());
        EXPECT_TRUE(std::is_sorted(steps.cbegin(), steps.cend()));
    }
}

TEST(OssiaConversationRules, TypingOutNeverSplitsAnEmoji)
{
    // A family emoji, a thumb with a skin tone and an accented letter: three characters a reader sees.
    const QString answer = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FDe\u0301");
    EXPECT_EQ(Rules::typeOutSteps(answer, false), QList<qsizetype>({ 1, 2, 3 }));
    EXPECT_EQ(Rules::graphemePrefix(answer, 1), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    // The accented letter is an "e" and a combining mark, two QChars, so the first two characters
    // are everything but the last two units.
    EXPECT_EQ(Rules::graphemePrefix(answer, 2), answer.left(answer.size() - 2));
    EXPECT_EQ(Rules::graphemePrefix(answer, 3), answer);
    EXPECT_EQ(Rules::graphemePrefix(answer, 0), QString());
}

TEST(OssiaConversationRules, ThinkingWordsAdvanceOnTicksWhileBusyAndStopAtTheLast)
{
    // A test clock: the shared timer ticks every 4 s; the question arrives 1.5 s after a tick.
    const int askedAtMs = 1500;
    int word = 0;
    QStringList shown;
    // Six ticks, from 4 s to 24 s, all after the question at 1.5 s, so each counts as busy. The
    // fourth reaches the last word, and the fifth and sixth stay there.
    for (int now = Rules::thinkingTickMs; now <= 6 * Rules::thinkingTickMs; now += Rules::thinkingTickMs) {
        word = Rules::nextThinkingWord(word, now > askedAtMs);
        shown.append(Rules::thinkingWords().at(word));
    }
    EXPECT_EQ(shown,
        QStringList({ QStringLiteral("Working on it…"), QStringLiteral("Checking your computer…"),
            QStringLiteral("Still working…"), QStringLiteral("Nearly there…"), QStringLiteral("Nearly there…"),
            QStringLiteral("Nearly there…") }));
    // A tick while idle neither advances the word nor sets it back.
    EXPECT_EQ(Rules::nextThinkingWord(2, false), 2);
    for (const QString& text : Rules::thinkingWords()) {
        EXPECT_TRUE(text.endsWith(QChar(0x2026)));
    }
}

TEST(OssiaConversationRules, AConversationKeepsItsNewestFortyMessages)
{
    for (const qsizetype count : { qsizetype(39), qsizetype(40), qsizetype(41), qsizetype(45) }) {
        SCOPED_TRACE(count);
        // The messages are numbered from 1, so the values left show which ones went: of 45, those
        // from 6 to 45 remain.
        QList<int> messages(count);
        std::iota(messages.begin(), messages.end(), 1);
        Rules::keepNewest(messages);
        ASSERT_EQ(messages.size(), std::min<qsizetype>(count, 40));
        EXPECT_EQ(messages.last(), count);
        EXPECT_EQ(messages.first(), count > 40 ? count - 39 : 1);
    }
}

} // namespace
} // namespace zarvo
