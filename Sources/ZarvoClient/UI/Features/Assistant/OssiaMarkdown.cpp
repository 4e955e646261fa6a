/*
 * Splits markdown into a flat list of blocks, one line at a time. Parser collects lines in one of
 * three buffers, for a paragraph, a table or fenced code, and turns a buffer into a block when a
 * line of another sort arrives. finish() empties what is left, so text cut off anywhere still
 * gives blocks. Inline markup stays in the block texts as written.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace zarvo::OssiaMarkdown {

Block Block::heading(const QString& text, int level)
{
    return { Kind::heading, text, level, {} };
}

Block Block::paragraph(const QString& text)
{
    return { Kind::paragraph, text, 0, {} };
}

Block Block::bullets(const QStringList& items)
{
    return { Kind::bullets, {}, 0, items };
}

Block Block::ordered(const QStringList& items)
{
    return { Kind::ordered, {}, 0, items };
}

Block Block::preformatted(const QString& text)
{
    return { Kind::preformatted, text, 0, {} };
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Each line-break character ends a line of its own, so CR LF leaves an empty line between.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last break is a line too, even when empty: "a\n" gives "a" and "".
    lines.append(text.mid(start));
    return lines;
}

QString trimmed(const QString& line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && line.at(first).isSpace())
        ++first;
    while (last > first && line.at(last - 1).isSpace())
        --last;
    return line.mid(first, last - first);
}

const QRegularExpression& headingPattern()
{
    // Matched against trimmed lines, so a bare "#" has no space after it and stays paragraph text.
    static const QRegularExpression pattern(QStringLiteral("^(#{1,6}) "));
    return pattern;
}

const QRegularExpression& bulletPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[-*+] "));
    return pattern;
}

const QRegularExpression& numberPattern()
{
    // At most three digits, so "12) x" is an item while "2024. x" stays a paragraph. The option
    // lets \d match digits of other scripts as well.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{1,3}[.)] "), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

class Parser
{
public:
    // The order of the tests matters: fences come first, then open code takes the line as it is,
    // so markers and table bars inside code aren't interpreted.
    void line(const QString& line)
    {
        const QString trim = trimmed(line);
        // Whatever follows the three backticks is dropped, so "```cpp" opens a block without a
        // language name. The same test closes it.
        if (trim.startsWith(QStringLiteral("```"))) {
            if (m_code) {
                m_blocks.append(Block::preformatted(m_code->join(u'\n')));
                m_code.reset();
            } else {
                // Both buffers are emptied before code starts, which keeps the blocks in source
                // order.
                flushParagraph();
                flushTable();
                m_code.emplace();
            }
            return;
        }
        if (m_code) {
            m_code->append(line);
            return;
        }
        // The length test keeps a single "|" from counting as both the first and last bar of a
        // row. Rows are stored untrimmed to keep their alignment.
        if (trim.size() >= 2 && trim.startsWith(u'|') && trim.endsWith(u'|')) {
            flushParagraph();
            m_table.append(line);
            return;
        }
        flushTable();
        if (trim.isEmpty()) {
            flushParagraph();
        } else if (const auto heading = headingPattern().match(trim); heading.hasMatch()) {
            flushParagraph();
            // For "## Plan" the whole match is 3 characters long, leaving "Plan", and the first
            // group is 2 long, giving level 2.
            m_blocks.append(Block::heading(trim.mid(heading.capturedLength()), int(heading.capturedLength(1))));
        } else if (const auto bullet = bulletPattern().match(trim); bullet.hasMatch()) {
            addItem(Block::Kind::bullets, trim.mid(bullet.capturedLength()));
        } else if (const auto number = numberPattern().match(trim); number.hasMatch()) {
            addItem(Block::Kind::ordered, trim.mid(number.capturedLength()));
        } else {
            m_paragraph.append(trim);
        }
    }

    QList<Block> finish()
    {
        // An unclosed fence shows the code so far. With no lines yet it gives no block, whereas a
        // closed empty fence does.
        if (m_code && !m_code->isEmpty())
            m_blocks.append(Block::preformatted(m_code->join(u'\n')));
        flushTable();
        flushParagraph();
        return m_blocks;
    }

private:
    void addItem(Block::Kind kind, const QString& item)
    {
        flushParagraph();
        // A blank line adds no block, so items on either side of it join one list. A paragraph
        // between them starts a new list.
        if (!m_blocks.isEmpty() && m_blocks.last().kind == kind)
            m_blocks.last().items.append(item);
        else
            m_blocks.append(kind == Block::Kind::bullets ? Block::bullets({ item }) : Block::ordered({ item }));
    }

    void flushParagraph()
    {
        // Source lines of one paragraph are joined by spaces, so single line breaks don't survive.
        const QString text = trimmed(m_paragraph.join(u' '));
        m_paragraph.clear();
        if (!text.isEmpty())
            m_blocks.append(Block::paragraph(text));
    }

    void flushTable()
    {
        if (m_table.isEmpty())
            return;
        m_blocks.append(Block::preformatted(m_table.join(u'\n')));
        m_table.clear();
    }

    QList<Block> m_blocks;
    QStringList m_paragraph;
    QStringList m_table;
    std::optional<QStringList> m_code;
};

} // namespace

QList<Block> blocks(const QString& source)
{
    if (source.isEmpty())
        return {};
    Parser parser;
    for (const QString& line : splitLines(source))
        parser.line(line);
    return parser.finish();
}

bool isWebLink(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test turns down targets such as "https:page", which have the right scheme but name
    // no server.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace zarvo::OssiaMarkdown
