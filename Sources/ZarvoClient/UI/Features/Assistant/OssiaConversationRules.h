#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The conversation view's rules, apart from the view: what the composer accepts, how an answer is typed
// out, what the thinking row says and how long a conversation grows.
namespace zarvo::OssiaConversationRules {

constexpr qsizetype maxMessages = 40;
constexpr int typeOutPauseMs = 22;
constexpr int thinkingTickMs = 4000;

// The send button's state: some text besides spaces and tabs (line breaks count), nothing running and
// nothing blocking.
bool sendEnabled(const QString& draft, bool busy, bool blocked);

// The question a draft makes, with spaces and line breaks removed at both ends; none when nothing is left.
std::optional<QString> question(const QString& draft);

// The number of characters shown at each step while an answer is typed out, counting what a reader sees
// as one character (an emoji with its modifiers, a letter with its accents). Empty when the answer is
// empty or motion is reduced: it is then shown whole at once.
QList<qsizetype> typeOutSteps(const QString& answer, bool reduceMotion);

// The first `count` user-perceived characters of the text.
QString graphemePrefix(const QString& text, qsizetype count);

// "Thinking…", "Working on it…", "Checking your computer…", "Still working…", "Nearly there…".
const QStringList& thinkingWords();
// The word after a tick of the shared timer: one further while busy, stopping at the last.
int nextThinkingWord(int word, bool busy);

// The oldest messages to drop so a conversation keeps at most `maxMessages`.
template <typename Message> void keepNewest(QList<Message>& messages)
{
    if (messages.size() > maxMessages)
        messages.remove(0, messages.size() - maxMessages);
}

} // namespace zarvo::OssiaConversationRules
