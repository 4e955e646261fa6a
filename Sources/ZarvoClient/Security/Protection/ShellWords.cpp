#include "ZarvoClient/Security/Protection/ShellWords.h"

namespace zarvo {
namespace {

// A "|" within a word was quoted or escaped: text, not a pipe, kept as a character no rule takes for one.
const QChar quotedBar = QChar(QChar::ReplacementCharacter);
// Scripts within scripts are read this deep.
constexpr int maxDepth = 4;

bool isBlank(QChar character)
{
    return character == u' ' || character == u'\t';
}

bool isOperator(QChar character)
{
    return QStringView(u"|&;()<>").contains(character);
}

int hexValue(QChar character)
{
    const char16_t code = character.unicode();
    if (code >= u'0' && code <= u'9')
        return code - u'0';
    if (code >= u'a' && code <= u'f')
        return code - u'a' + 10;
    if (code >= u'A' && code <= u'F')
        return code - u'A' + 10;
    return -1;
}

// The shell's options before its script: true when they hold -c, with `at` then at the script.
template <typename Arguments, typename Text> bool scriptFollows(const Arguments& arguments, qsizetype& at, Text text)
{
    bool command = false;
    for (; at < arguments.size(); ++at) {
        const QString& option = text(arguments[at]);
        if (option == u"--" || option == u"-") {
            ++at;
            break;
        }
        if (option.size() < 2 || (option[0] != u'-' && option[0] != u'+'))
            break;
        if (option.startsWith(u"--"))
            continue;
        if (option[0] == u'-' && option.contains(u'c'))
            command = true;
        // "-o name" and bash's "-O name" take the next argument.
        if (option.contains(u'o') || option.contains(u'O'))
            ++at;
    }
    return command && at < arguments.size();
}

} // namespace

ShellWords::ShellWords(QStringView script)
    : m_script(script)
{
}

bool ShellWords::isShell(QStringView program)
{
    QStringView name = program.mid(program.lastIndexOf(u'/') + 1);
    while (!name.isEmpty() && (name.back().isDigit() || name.back() == u'.'))
        name.chop(1);
    return name == u"sh" || name == u"bash" || name == u"dash" || name == u"zsh";
}

QString ShellWords::ofArguments(const QStringList& arguments, bool firstIsShell)
{
    QStringList read;
    read.reserve(arguments.size());
    for (qsizetype at = 0; at < arguments.size();) {
        const bool shell = (at == 0 && firstIsShell) || isShell(arguments[at]);
        read.append(arguments[at]);
        qsizetype script = ++at;
        if (!shell
            || !scriptFollows(arguments, script, [](const QString& argument) -> const QString& { return argument; }))
            continue;
        // The shell's options as they are, then what it runs.
        for (; at < script; ++at)
            read.append(arguments[at]);
        read.append(ofScript(arguments[script], 1));
        at = script + 1;
    }
    return read.join(u' ');
}

QString ShellWords::ofScript(QStringView script, int depth)
{
    ShellWords words(script);
    words.read();
    return joined(words.m_words, depth);
}

QString ShellWords::joined(const QList<Word>& words, int depth)
{
    QStringList read;
    read.reserve(words.size());
    const auto text = [](const Word& word) -> const QString& { return word.text; };
    for (qsizetype at = 0; at < words.size();) {
        const Word& word = words[at];
        read.append(word.isOperator ? word.text : QString(word.text).replace(u'|', quotedBar));
        qsizetype script = ++at;
        if (word.isOperator || depth >= maxDepth || !isShell(word.text) || !scriptFollows(words, script, text)
            || words[script].isOperator)
            continue;
        for (; at < script; ++at)
            read.append(words[at].text);
        read.append(ofScript(words[script].text, depth + 1));
        at = script + 1;
    }
    return read.join(u' ');
}

void ShellWords::read()
{
    while (m_at < m_script.size()) {
        const QChar character = m_script[m_at];
        if (isBlank(character)) {
            endWord();
            ++m_at;
        } else if (character == u'\n') {
            endWord();
            addWord(QStringLiteral(";"), true);
            ++m_at;
        } else if (character == u'#' && !m_inWord) {
            while (m_at < m_script.size() && m_script[m_at] != u'\n')
                ++m_at;
        } else if (character == u'\\') {
            m_at += 2;
            if (m_at - 1 < m_script.size() && m_script[m_at - 1] != u'\n')
                append(m_script[m_at - 1]);
        } else if (character == u'\'') {
            ++m_at;
            readSingleQuoted();
        } else if (character == u'"') {
            ++m_at;
            readDoubleQuoted();
        } else if (character == u'$') {
            ++m_at;
            if (readDollar(false))
                endWord();
        } else if (character == u'`') {
            endWord();
            addWord(QStringLiteral(";"), true);
            ++m_at;
        } else if (isOperator(character)) {
            endWord();
            readOperator();
        } else {
            append(character);
            ++m_at;
        }
    }
    endWord();
}

void ShellWords::readSingleQuoted()
{
    m_inWord = true;
    for (; m_at < m_script.size() && m_script[m_at] != u'\''; ++m_at)
        append(m_script[m_at]);
    ++m_at;
}

void ShellWords::readDoubleQuoted()
{
    m_inWord = true;
    while (m_at < m_script.size() && m_script[m_at] != u'"') {
        const QChar character = m_script[m_at++];
        if (character == u'\\' && m_at < m_script.size() && QStringView(u"$`\"\\\n").contains(m_script[m_at])) {
            if (m_script[m_at] != u'\n')
                append(m_script[m_at]);
            ++m_at;
        } else if (character == u'$') {
            readDollar(true);
        } else {
            append(character);
        }
    }
    ++m_at;
}

void ShellWords::readAnsiQuoted()
{
    m_inWord = true;
    while (m_at < m_script.size() && m_script[m_at] != u'\'') {
        QChar character = m_script[m_at++];
        if (character != u'\\' || m_at >= m_script.size()) {
            append(character);
            continue;
        }
        const QChar escaped = m_script[m_at++];
        const QStringView simple(u"abefnrtv");
        const QStringView meaning(u"\a\b\x1b\f\n\r\t\v");
        if (const qsizetype index = simple.indexOf(escaped); index >= 0) {
            append(meaning[index]);
        } else if (escaped == u'x' || escaped == u'u' || escaped == u'U') {
            const int digits = escaped == u'x' ? 2 : escaped == u'u' ? 4 : 8;
            char32_t code = 0;
            int read = 0;
            for (; read < digits && m_at < m_script.size() && hexValue(m_script[m_at]) >= 0; ++read)
                code = code * 16 + char32_t(hexValue(m_script[m_at++]));
            if (read == 0) {
                append(u'\\');
                append(escaped);
            } else {
                for (const QChar unit : QString::fromUcs4(&code, 1))
                    append(unit);
            }
        } else if (escaped >= u'0' && escaped <= u'7') {
            int code = escaped.unicode() - u'0';
            for (int read = 1; read < 3 && m_at < m_script.size() && m_script[m_at] >= u'0' && m_script[m_at] <= u'7';
                 ++read)
                code = code * 8 + (m_script[m_at++].unicode() - u'0');
            append(QChar(code & 0xff));
        } else if (escaped == u'\\' || escaped == u'\'' || escaped == u'"' || escaped == u'?') {
            append(escaped);
        } else {
            append(u'\\');
            append(escaped);
        }
    }
    ++m_at;
}

bool ShellWords::readDollar(bool quoted)
{
    const QStringView rest = m_script.mid(m_at);
    if (!quoted && rest.startsWith(u'\'')) {
        ++m_at;
        readAnsiQuoted();
        return false;
    }
    if (!quoted && rest.startsWith(u'"')) {
        ++m_at;
        readDoubleQuoted();
        return false;
    }
    for (const QStringView ifs : { QStringView(u"{IFS}"), QStringView(u"IFS") }) {
        // "$IFSX" names another variable.
        if (!rest.startsWith(ifs)
            || (ifs.size() == 3 && rest.size() > 3 && (rest[3].isLetterOrNumber() || rest[3] == u'_')))
            continue;
        m_at += ifs.size();
        // Its first character is a blank: a word break outside quotes, a blank inside them.
        if (quoted)
            append(u' ');
        return !quoted;
    }
    if (!quoted && rest.startsWith(u'(')) {
        endWord();
        addWord(QStringLiteral("("), true);
        ++m_at;
        return false;
    }
    append(u'$');
    return false;
}

void ShellWords::readOperator()
{
    const QStringView rest = m_script.mid(m_at);
    // "|&" pipes the errors too; ";;" ends a case branch: each read as the plain operator.
    for (const QStringView two : { QStringView(u"&&"), QStringView(u"||") }) {
        if (rest.startsWith(two)) {
            addWord(two.toString(), true);
            m_at += 2;
            return;
        }
    }
    if (rest.startsWith(u"|&")) {
        addWord(QStringLiteral("|"), true);
        m_at += 2;
        return;
    }
    addWord(QString(rest.front()), true);
    ++m_at;
}

void ShellWords::append(QChar character)
{
    m_inWord = true;
    m_word += character;
}

void ShellWords::endWord()
{
    if (m_inWord)
        addWord(m_word, false);
    m_word.clear();
    m_inWord = false;
}

void ShellWords::addWord(const QString& word, bool isOperator)
{
    m_words.append({ word, isOperator });
}

} // namespace zarvo
