#include "FuzzSupport.h"
#include "ZarvoClient/Security/Protection/ProcessRules.h"

#include <QHash>
#include <QRegularExpression>

#include <random>

namespace {

using namespace zarvo;

// A word the shell reads the same bare, quoted or partly quoted: no expansion, assignment, glob or comment.
bool isPlainWord(QStringView word)
{
    return std::all_of(word.begin(), word.end(),
        [](QChar c) { return (c.unicode() < 128 && c.isLetterOrNumber()) || QStringView(u"._/:,+@%-").contains(c); });
}

// The line written another way the shell reads alike: each blank run another run of spaces and tabs, letters
// in another case (the rules ignore case), plain words quoted whole or in part or with a letter escaped.
QString writtenAnotherWay(const QString& line, std::minstd_rand& random)
{
    QString other;
    const QStringList words = line.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts);
    for (const QString& original : words) {
        if (!other.isEmpty()) {
            for (int blanks = 1 + int(random() % 3); blanks > 0; --blanks)
                other += random() % 2 ? u' ' : u'\t';
        }
        QString word = original;
        for (QChar& character : word) {
            if (character.unicode() < 128 && character.isLetter() && random() % 2)
                character = character.isUpper() ? character.toLower() : character.toUpper();
        }
        if (isPlainWord(word)) {
            const qsizetype at = qsizetype(random() % std::uint64_t(word.size() + 1));
            switch (random() % 5) {
            case 0:
                word = u'\'' + word + u'\'';
                break;
            case 1:
                word = u'"' + word + u'"';
                break;
            case 2:
                word.insert(at, QStringLiteral("''"));
                break;
            case 3:
                if (at < word.size() && word[at].isLetterOrNumber())
                    word.insert(at, u'\\');
                break;
            default:
                break;
            }
        }
        other += word;
    }
    return other;
}

} // namespace

// A script a process hands to a shell: its NUL-separated words, joined as a shell script. A script a rule reports
// stays reported written in any way a shell reads alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QStringList words = ProcessTable::parseCommandLine(bytes);
    const QString script = words.join(QLatin1Char(' '));
    ProcessFact fact;
    fact.pid = 4242;
    fact.executable = QStringLiteral("/usr/bin/dash");
    fact.arguments = { QStringLiteral("sh"), QStringLiteral("-c"), script };
    const std::optional<ProcessHit> hit = ProcessRules::checkCommandLine(fact, ProcessRules::KnownProgram::other);
    // The same words as a program's own arguments, read each on its own.
    ProcessFact direct = fact;
    direct.executable = QStringLiteral("/usr/bin/env");
    direct.arguments = words;
    (void)ProcessRules::checkCommandLine(direct, ProcessRules::KnownProgram::other);
    (void)ProcessRules::checkChain(QStringLiteral("soffice.bin"), words.value(0));
    // Quotes, backslashes and the shell's other special characters already in the line change what a shell
    // makes of the quoting added; those lines have no other way of writing here.
    static const QRegularExpression special(QStringLiteral("['\"\\\\`$\\n]"));
    // A script that starts with a dash or plus is taken by the shell for more options, and quoting its first
    // word would make it a script.
    static const QRegularExpression options(QStringLiteral("^[ \\t]*[-+]"));
    if (!hit || script.contains(special) || script.contains(options))
        return 0;
    std::minstd_rand random(qHash(bytes));
    ProcessFact other = fact;
    other.arguments.last() = writtenAnotherWay(script, random);
    fuzz::require(ProcessRules::checkCommandLine(other, ProcessRules::KnownProgram::other).has_value(),
        "a reported command line stays reported written another way the shell reads alike");
    return 0;
}
