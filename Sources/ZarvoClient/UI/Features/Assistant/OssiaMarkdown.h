#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The assistant's answers are markdown; a small line-based parser of our own turns them into blocks, and
// the inline markup inside a block becomes HTML-escaped rich text. Any prefix of a document parses.
namespace zarvo::OssiaMarkdown {

struct Block
{
    enum class Kind { heading, paragraph, bullets, ordered, preformatted };

    Kind kind = Kind::paragraph;
    // The heading's, paragraph's or preformatted block's text.
    QString text;
    // 1 to 6 for a heading, else 0.
    int level = 0;
    // The items of a list, without their markers.
    QStringList items;

    static Block heading(const QString& text, int level);
    static Block paragraph(const QString& text);
    static Block bullets(const QStringList& items);
    static Block ordered(const QStringList& items);
    static Block preformatted(const QString& text);

    bool operator==(const Block&) const = default;
};

QList<Block> blocks(const QString& source);

// Emphasis, strong emphasis, code spans and links as Qt rich text; everything else escaped, so the
// answer can never inject markup. Only http and https links become links; other links keep their text.
QString renderInline(const QString& text);

// Whether a link target may be shown as a link and opened in the browser.
bool isWebLink(const QString& target);

} // namespace zarvo::OssiaMarkdown
