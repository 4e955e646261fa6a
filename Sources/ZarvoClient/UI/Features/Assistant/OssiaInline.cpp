/*
 * Turns the inline part of Markdown (code, emphasis, links, bare addresses) into HTML. One
 * left-to-right pass looks at the current character and hands over to a method for that construct,
 * which appends to the output and returns the index where reading resumes. Emphasis and link
 * labels call render() again on their inner span, so constructs nest. A construct that does not
 * complete falls back to escaped text, and source text is escaped on its way out, so raw HTML in
 * an answer shows as written.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <optional>
#include <utility>

namespace zarvo::OssiaMarkdown {

namespace {

QString escaped(QStringView text)
{
    return text.toString().toHtmlEscaped();
}

bool isPunctuation(QChar c)
{
    // Narrower than isAsciiPunctuation(): Qt counts characters such as "=", "+" and "$" as
    // symbols, so bareUrl() leaves them at the end of an address while a backslash can still
    // escape them.
    return c.unicode() < 128 && c.isPunct();
}

bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

qsizetype runLength(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text.at(end) == text.at(at))
        ++end;
    return end - at;
}

// The one recursive pass: `text` is a span of the source, rendered into `out`.
class InlineRenderer
{
public:
    QString render(QStringView text)
    {
        QString out;
        qsizetype i = 0;
        // Each branch moves `i` forward by at least one character, which is what ends the loop. A
        // new branch has to keep to that, also when its construct turns out not to match.
        while (i < text.size()) {
            const QChar c = text.at(i);
            // Tested first so that an escaped marker never reaches the branches below: "\*" gives
            // a plain "*". A backslash before a letter or at the very end is kept as text.
            if (c == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text.at(i + 1))) {
                out += escaped(text.mid(i + 1, 1));
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(text, i, out);
            } else if (c == u'*' || c == u'_') {
                i = emphasis(text, i, out);
            } else if (c == u'!' && i + 1 < text.size() && text.at(i + 1) == u'[') {
                i = image(text, i, out);
            } else if (c == u'[') {
                i = link(text, i, out);
            } else if (c == u'<') {
                // Looks back one character so that an "h" inside a word does not start an address.
                // At i == 0 it sees the start of this span, not what precedes the span in the full
                // text.
                i = autolink(text, i, out);
            } else if ((c == u'h' || c == u'H') && (i == 0 || !text.at(i - 1).isLetterOrNumber())) {
                i = bareUrl(text, i, out);
            } else {
                out += escaped(text.mid(i, 1));
                ++i;
            }
        }
        return out;
    }

private:
    // A run of n backticks up to the next run of exactly n; unclosed, the backticks are text.
    qsizetype codeSpan(QStringView text, qsizetype at, QString& out)
    {
        const qsizetype n = runLength(text, at);
        for (qsizetype j = at + n; j < text.size();) {
            if (text.at(j) != u'`') {
                ++j;
                continue;
            }
            const qsizetype m = runLength(text, j);
            if (m == n) {
                QStringView code = text.mid(at + n, j - at - n);
                // One space is dropped at each end, which lets code begin or end with a backtick:
                // "`` `a` ``" shows `a` with its backticks. Code made of spaces alone is left as
                // it is.
                if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty())
                    code = code.mid(1, code.size() - 2);
                out += QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
                return j + m;
            }
            j += m;
        }
        out += escaped(text.mid(at, n));
        return at + n;
    }

    // A run can open emphasis only if text follows it directly, so the star in "2 * 3" stays a
    // star.
    static bool opens(QStringView text, qsizetype at, qsizetype length)
    {
        const qsizetype after = at + length;
        if (after >= text.size() || text.at(after).isSpace())
            return false;
        // Underscores inside words (snake_case) are not emphasis.
        return text.at(at) != u'_' || at == 0 || !text.at(at - 1).isLetterOrNumber();
    }

    // The mirror of opens(): no white space before the run, and for underscores no letter or digit
    // after it.
    static bool closes(QStringView text, qsizetype at, qsizetype length)
    {
        if (at == 0 || text.at(at - 1).isSpace())
            return false;
        const qsizetype after = at + length;
        return text.at(at) != u'_' || after >= text.size() || !text.at(after).isLetterOrNumber();
    }

    // The closing run of exactly `length` markers, skipping code spans, escapes and runs of other lengths.
    static std::optional<qsizetype> closer(QStringView text, qsizetype from, QChar marker, qsizetype length)
    {
        for (qsizetype j = from; j < text.size();) {
            const QChar c = text.at(j);
            if (c == u'\\') {
                j += 2;
            } else if (c == u'`') {
                const qsizetype n = runLength(text, j);
                // Markers inside a code span must not close the emphasis, so the search jumps
                // behind the closing backticks. Without a closing run it passes the opening
                // backticks alone.
                const qsizetype close = text.indexOf(QString(n, u'`'), j + n);
                j = close < 0 ? j + n : close + n;
            } else if (c == marker) {
                const qsizetype m = runLength(text, j);
                // Runs of another length are passed over whole. In "*a **b** c*" the search for
                // one star skips both double runs and stops at the last star; the inner "**b**" is
                // handled when the span is rendered again.
                if (m == length && closes(text, j, m))
                    return j;
                j += m;
            } else {
                ++j;
            }
        }
        return std::nullopt;
    }

    qsizetype emphasis(QStringView text, qsizetype at, QString& out)
    {
        const QChar marker = text.at(at);
        const qsizetype n = runLength(text, at);
        // `n` is also the index into the two tag tables below, which end at 3, so longer runs have
        // to be turned away here.
        if (n <= 3 && opens(text, at, n)) {
            if (const auto end = closer(text, at + n, marker, n)) {
                static const QString open[]
                    = { {}, QStringLiteral("<em>"), QStringLiteral("<strong>"), QStringLiteral("<strong><em>") };
                static const QString close[]
                    = { {}, QStringLiteral("</em>"), QStringLiteral("</strong>"), QStringLiteral("</em></strong>") };
                out += open[n] + render(text.mid(at + n, *end - at - n)) + close[n];
                return *end + n;
            }
        }
        out += escaped(text.mid(at, n));
        return at + n;
    }

    // "[text](target)": the position of ']' and of ')', or none.
    static std::optional<std::pair<qsizetype, qsizetype>> linkParts(QStringView text, qsizetype open)
    {
        int depth = 0;
        for (qsizetype j = open; j < text.size(); ++j) {
            const QChar c = text.at(j);
            if (c == u'\\') {
                ++j;
            } else if (c == u'[') {
                // Counting brackets pairs the first "[" with its own "]": in "[a [b] c](d)" the
                // depth goes 1, 2, 1, 0 and the label is "a [b] c".
                ++depth;
            } else if (c == u']' && --depth == 0) {
                if (j + 1 >= text.size() || text.at(j + 1) != u'(')
                    return std::nullopt;
                // The target may hold balanced parentheses, as in "(x)" of a path.
                int parentheses = 1;
                for (qsizetype end = j + 2; end < text.size(); ++end) {
                    if (text.at(end) == u'(')
                        ++parentheses;
                    else if (text.at(end) == u')' && --parentheses == 0)
                        return std::pair { j, end };
                }
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    qsizetype link(QStringView text, qsizetype at, QString& out)
    {
        const auto parts = linkParts(text, at);
        if (!parts) {
            // Without a complete link just the bracket is written, and the text after it is still
            // read for other markup.
            out += u'[';
            return at + 1;
        }
        const auto [label, end] = *parts;
        QString target = text.mid(label + 2, end - label - 2).trimmed().toString();
        // A title after the target is not shown.
        if (const qsizetype space = target.indexOf(u' '); space >= 0)
            target.truncate(space);
        if (target.startsWith(u'<') && target.endsWith(u'>'))
            target = target.mid(1, target.size() - 2);
        const QString shown = render(text.mid(at + 1, label - at - 1));
        // A target that isWebLink() turns down leaves the label as ordinary text. Both values go
        // into one arg() call because chained calls would take a "%20" in the target for a place
        // marker. Escaping also covers quotes, so the target cannot end the attribute early.
        if (isWebLink(target))
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), shown);
        else
            out += shown;
        return end + 1;
    }

    // Pictures are not fetched: the whole "![alt](source)" stays text.
    qsizetype image(QStringView text, qsizetype at, QString& out)
    {
        const auto parts = linkParts(text, at + 1);
        // An incomplete picture consumes "![" together, so the bracket is not tried again as the
        // start of a link.
        const qsizetype end = parts ? parts->second + 1 : at + 2;
        out += escaped(text.mid(at, end - at));
        return end;
    }

    // "<https://…>" is a link; anything else in angle brackets (raw HTML included) is text.
    qsizetype autolink(QStringView text, qsizetype at, QString& out)
    {
        const qsizetype end = text.indexOf(u'>', at + 1);
        if (end > at) {
            const QString target = text.mid(at + 1, end - at - 1).toString();
            // If this fails, only the "<" is written, as an entity, and what follows is read as
            // usual, so "<*a*>" keeps its emphasis.
            if (!target.contains(u' ') && isWebLink(target)) {
                out += QStringLiteral("<a href=\"%1\">%1</a>").arg(target.toHtmlEscaped());
                return end + 1;
            }
        }
        out += escaped(text.mid(at, 1));
        return at + 1;
    }

    // A bare http(s) address up to white space, without the punctuation that ends the sentence.
    qsizetype bareUrl(QStringView text, qsizetype at, QString& out)
    {
        const QStringView rest = text.mid(at);
        if (!rest.startsWith(u"http://", Qt::CaseInsensitive) && !rest.startsWith(u"https://", Qt::CaseInsensitive)) {
            out += escaped(text.mid(at, 1));
            return at + 1;
        }
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace() && text.at(end) != u'<')
            ++end;
        // Steps back over sentence punctuation: an address ending in "/help)." loses the ")." and
        // render() then shows those two characters as text. A final "/" belongs to the address and
        // stays.
        while (end > at && isPunctuation(text.at(end - 1)) && text.at(end - 1) != u'/')
            --end;
        const QString target = text.mid(at, end - at).toString();
        if (!isWebLink(target)) {
            out += escaped(text.mid(at, 1));
            return at + 1;
        }
        out += QStringLiteral("<a href=\"%1\">%1</a>").arg(target.toHtmlEscaped());
        return end;
    }
};

} // namespace

QString renderInline(const QString& text)
{
    // The renderer works on views into `text`, which lives until the call returns.
    return InlineRenderer().render(text);
}

} // namespace zarvo::OssiaMarkdown
