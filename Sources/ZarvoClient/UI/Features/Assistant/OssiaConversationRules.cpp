/*
 * Plain functions decide whether a draft can be sent, cut an answer into steps for typing out, and
 * pick the next thinking word. They keep no state between calls, so the caller holds the draft,
 * the step and the word index and passes them in. The counts from typeOutSteps() fit
 * graphemePrefix(): both go through graphemeEnds(), so a step does not split an emoji or an
 * accented letter.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaConversationRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zarvo::OssiaConversationRules {

namespace {

constexpr qsizetype typeOutMaxSteps = 48;

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

template <typename Predicate> QString trimmedBy(const QString& text, Predicate drop)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && drop(text.at(first)))
        ++first;
    while (last > first && drop(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// Where each user-perceived character ends, in UTF-16 positions.
QList<qsizetype> graphemeEnds(const QString& text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ends.append(finder.position());
    return ends;
}

} // namespace

bool sendEnabled(const QString& draft, bool busy, bool blocked)
{
    // A draft of line breaks alone passes here, yet question() returns none for it, so an enabled
    // button does not guarantee a question.
    return !busy && !blocked && !trimmedBy(draft, isSpaceOrTab).isEmpty();
}

std::optional<QString> question(const QString& draft)
{
    const QString text = trimmedBy(draft, [](QChar c) { return isSpaceOrTab(c) || isLineBreak(c); });
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QList<qsizetype> typeOutSteps(const QString& answer, bool reduceMotion)
{
    const qsizetype characters = graphemeEnds(answer).size();
    if (characters == 0 || reduceMotion)
        return {};
    // 101 characters give 101 / 48 = 2 a step: 2, 4, … 100 and then 101, the last value being cut
    // to the exact count. Up to 95 characters the step is 1.
    const qsizetype step = std::max<qsizetype>(characters / std::min(characters, typeOutMaxSteps), 1);
    QList<qsizetype> steps;
    for (qsizetype shown = step;; shown += step) {
        steps.append(std::min(shown, characters));
        if (shown >= characters)
            return steps;
    }
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    const QList<qsizetype> ends = graphemeEnds(text);
    // `ends` holds UTF-16 positions, so the character numbered `count` ends at index count - 1.
    return count >= ends.size() ? text : text.left(ends.at(count - 1));
}

const QStringList& thinkingWords()
{
    static const QStringList words = { QStringLiteral("Thinking…"), QStringLiteral("Working on it…"),
        QStringLiteral("Checking your computer…"), QStringLiteral("Still working…"), QStringLiteral("Nearly there…") };
    return words;
}

int nextThinkingWord(int word, bool busy)
{
    if (!busy)
        return word;
    return std::min(word + 1, int(thinkingWords().size()) - 1);
}

} // namespace zarvo::OssiaConversationRules
