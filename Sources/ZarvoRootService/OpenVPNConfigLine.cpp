#include "ZarvoRootService/OpenVPNConfigLine.h"

namespace zarvo::OpenVPNConfigLine {

namespace {

// isspace() of the C locale.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::expected<QList<QByteArray>, ProfileRefusal::Code> words(QByteArrayView line)
{
    using Code = ProfileRefusal::Code;
    enum class State { betweenWords, plainWord, doubleQuoted, singleQuoted };
    // The filtered profile ends every line with a line break, and openvpn reads that break as a blank.
    const QByteArray text = line.toByteArray() + '\n';
    QList<QByteArray> result;
    QByteArray word;
    State state = State::betweenWords;
    bool escaped = false;
    for (const char c : text) {
        if (!escaped && c == '\\' && state != State::singleQuoted) {
            escaped = true;
            continue;
        }
        if (static_cast<unsigned char>(c) > 0x7f
            && (escaped || state == State::betweenWords || state == State::plainWord))
            return std::unexpected(Code::nonAsciiCharacter);
        // An escaped line break would join the break to the word; nobody writes that on purpose.
        if (escaped && c == '\n' && state != State::betweenWords)
            return std::unexpected(Code::badBackslash);
        bool keep = false;
        bool wordEnds = false;
        switch (state) {
        case State::betweenWords:
            if (isBlank(c))
                break;
            // openvpn looks for a comment before it looks at a backslash.
            if (c == '#' || c == ';')
                return result;
            if (!escaped && c == '"') {
                state = State::doubleQuoted;
            } else if (!escaped && c == '\'') {
                state = State::singleQuoted;
            } else {
                keep = true;
                state = State::plainWord;
            }
            break;
        case State::plainWord:
            wordEnds = !escaped && isBlank(c);
            keep = !wordEnds;
            break;
        case State::doubleQuoted:
            wordEnds = !escaped && c == '"';
            keep = !wordEnds;
            break;
        case State::singleQuoted:
            wordEnds = c == '\'';
            keep = !wordEnds;
            break;
        }
        // openvpn stops with an error at any other escaped character.
        if (escaped && keep && c != '\\' && c != '"' && !isBlank(c))
            return std::unexpected(Code::badBackslash);
        escaped = false;
        if (keep)
            word += c;
        if (wordEnds) {
            if (result.size() == maxWords)
                return std::unexpected(Code::tooManyWords);
            result.append(word);
            word.clear();
            state = State::betweenWords;
        }
    }
    if (state != State::betweenWords)
        return std::unexpected(Code::unclosedQuote);
    return result;
}

} // namespace zarvo::OpenVPNConfigLine
