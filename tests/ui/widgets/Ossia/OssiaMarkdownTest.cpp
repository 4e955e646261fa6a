/*
 * Sets out the small Markdown dialect in which the assistant's answers are read. blocks() splits a
 * source into paragraphs, headings, lists and preformatted parts, and renderInline() turns a run
 * of text into escaped rich text. Both must cope with unfinished input, and a marker that does not
 * fit the rules stays as plain text. isWebLink() holds the rule for link targets: http or https,
 * with a host. The tables compare whole results, so a change to a rule shows up as a changed row.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <gtest/gtest.h>

namespace zarvo {

// How GoogleTest prints a block in a failure: found by argument-dependent lookup beside the type.
namespace OssiaMarkdown {
// The kind is printed as its number, the text in square brackets and the items in braces, so empty
// text and missing items stay visible.
std::ostream& operator<<(std::ostream& out, const Block& block)
{
    return out << int(block.kind) << " level " << block.level << " [" << block.text.toStdString() << "] {"
               << block.items.join(QStringLiteral(" | ")).toStdString() << "}";
}
} // namespace OssiaMarkdown

namespace {

using OssiaMarkdown::Block;

// Neighbouring lines are trimmed and joined by one space, and a blank line ends the paragraph:
// "one\n  two  \n\nthree" gives "one two" and "three". A heading needs a space after its hashes,
// and seven hashes are too many, so "#tag" and "####### Word" stay text. Hashes at the end of a
// heading are kept as part of it.
TEST(OssiaMarkdownBlocks, FollowsTheLineRules)
{
    // A fence keeps its lines exactly, with indentation and Markdown signs, and drops the word
    // after the opening backticks. A closed fence without lines is an empty block. An unclosed one
    // shows the lines it has so far, but an opening fence alone gives no block at all.
    struct Case
    {
        const char* name;
        QString source;
        QList<Block> expected;
    };
    // Bullets may mix "-", "*" and "+", and a blank line does not end the list; a plain line or a
    // switch to numbers does. The numbers themselves are not kept, so "3.", "4)" and "5." give one
    // ordered list of three items. Four digits are too many for a number, so a line starting with
    // "2024." stays a sentence. Indented items join the outer list.
    const QList<Case> cases = {
        { "empty", QString(), {} },
        { "only blank lines", QStringLiteral("\n  \n\t\n"), {} },
        { "two paragraphs", QStringLiteral("one\n  two  \n\nthree"),
            { Block::paragraph(QStringLiteral("one two")), Block::paragraph(QStringLiteral("three")) } },
        { "heading level 2", QStringLiteral("## Word"), { Block::heading(QStringLiteral("Word"), 2) } },
        { "heading keeps trailing hashes", QStringLiteral("# Title ##"),
            { Block::heading(QStringLiteral("Title ##"), 1) } },
        { "seven hashes are text", QStringLiteral("####### Word"),
            { Block::paragraph(QStringLiteral("####### Word")) } },
        { "hash without space is text", QStringLiteral("#tag"), { Block::paragraph(QStringLiteral("#tag")) } },
        { "fence keeps indentation", QStringLiteral("```swift\n  a\n    b\n  c\n```"),
            { Block::preformatted(QStringLiteral("  a\n    b\n  c")) } },
        { "empty fence", QStringLiteral("```\n```"), { Block::preformatted(QString()) } },
        { "unclosed fence with lines", QStringLiteral("text\n```\nx\ny"),
            { Block::paragraph(QStringLiteral("text")), Block::preformatted(QStringLiteral("x\ny")) } },
        { "unclosed fence alone", QStringLiteral("```"), {} },
        { "fence holds markdown", QStringLiteral("```\n# no\n- no\n```"),
            { Block::preformatted(QStringLiteral("# no\n- no")) } },
        { "numbers renumbered and mixed", QStringLiteral("3. a\n4) b\n5. c"),
            { Block::ordered({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) } },
        { "four digits are text", QStringLiteral("2024. year"), { Block::paragraph(QStringLiteral("2024. year")) } },
        { "other decimal digits number items", QStringLiteral("\u0663. Arabic-Indic"),
            { Block::ordered({ QStringLiteral("Arabic-Indic") }) } },
        { "bullets across a blank line", QStringLiteral("- a\n\n* b\n+ c"),
            { Block::bullets({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) } },
        { "plain line splits a list", QStringLiteral("- a\nplain\n- b"),
            { Block::bullets({ QStringLiteral("a") }), Block::paragraph(QStringLiteral("plain")),
                Block::bullets({ QStringLiteral("b") }) } },
        { "bullets then number", QStringLiteral("- a\n1. b"),
            { Block::bullets({ QStringLiteral("a") }), Block::ordered({ QStringLiteral("b") }) } },
        { "nested list flattened", QStringLiteral("- a\n    - b"),
            { Block::bullets({ QStringLiteral("a"), QStringLiteral("b") }) } },
        { "table rows then text", QStringLiteral("| a | b |\n|---|---|\n  | 1 | 2 |  \nafter"),
            { Block::preformatted(QStringLiteral("| a | b |\n|---|---|\n  | 1 | 2 |  ")),
                Block::paragraph(QStringLiteral("after")) } },
        { "single bar is text", QStringLiteral("|"), { Block::paragraph(QStringLiteral("|")) } },
        { "dash and space is text", QStringLiteral("- "), { Block::paragraph(QStringLiteral("-")) } },
        { "rule and quote are text", QStringLiteral("---\n> quote"),
            { Block::paragraph(QStringLiteral("--- > quote")) } },
        { "CR LF leaves an empty line", QStringLiteral("a\r\nb"),
            { Block::paragraph(QStringLiteral("a")), Block::paragraph(QStringLiteral("b")) } },
        { "unicode line separators", QStringLiteral("a\u2028\u2029b\u0085\u0085c"),
            { Block::paragraph(QStringLiteral("a")), Block::paragraph(QStringLiteral("b")),
                Block::paragraph(QStringLiteral("c")) } },
    };
    // Each separator character ends a line by itself. "\r\n" therefore ends two, with an empty
    // line between them, and "a\r\nb" becomes two paragraphs. The pairs of U+2028 with U+2029 and
    // of two U+0085 act the same way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Table rows are not parsed into cells: they become one preformatted block that keeps
        // their outer spaces, and a lone "|" is not a row. The comparison covers kind, text, level
        // and items together only as far as Block's own equality does.
        EXPECT_EQ(OssiaMarkdown::blocks(c.source), c.expected);
    }
}

// Cutting the document at each length leaves markers, fences and table rows half written, as an
// answer shown bit by bit would. No cut may produce a block with nothing in it.
TEST(OssiaMarkdownBlocks, EveryPrefixOfADocumentParses)
{
    const QString document = QStringLiteral("# Plan\n\n1. one\n2. two\n\n```sh\nls -l\n```\n| a |\n| b |\ntext **bold");
    // The range includes 0, the empty document, and the full length.
    for (qsizetype length = 0; length <= document.size(); ++length) {
        const QList<Block> blocks = OssiaMarkdown::blocks(document.left(length));
        for (const Block& block : blocks) {
            // Preformatted blocks are let off because a closed fence without lines is a block with
            // empty text.
            EXPECT_TRUE(block.kind == Block::Kind::preformatted || !block.text.isEmpty() || !block.items.isEmpty());
        }
    }
    // One heading, one ordered list, one fence, one table and one paragraph. The unclosed "**bold"
    // is a matter for renderInline() and does not affect the blocks.
    EXPECT_EQ(OssiaMarkdown::blocks(document).size(), 5);
}

// The tags in the result are the renderer's own; "<", "&" and quotes from the source come out as
// entities, inside code spans too. So "<script>" is shown as text and "`<b>`" as code.
TEST(OssiaMarkdownInline, RendersEscapedRichText)
{
    // Emphasis needs a closing marker and no space just inside it, so "2 * 3 * 4" keeps its stars;
    // underscores within a word, as in "snake_case_name", are plain too. Code spans go before
    // emphasis: in "*x `*` y*" the star between the backticks does not close the outer one. A
    // double backtick opens a span that may hold a single one.
    struct Case
    {
        const char* name;
        QString source;
        QString expected;
    };
    // A link with a refused target keeps its text and loses the address:
    // "[click](javascript:alert(1))" gives just "click", the inner brackets having been taken as
    // part of the target. A quote in the target is refused as well, since it would end the href
    // attribute. In an accepted target "&" becomes "&amp;". An image stays as written, and the
    // address inside it is not made a link.
    const QList<Case> cases = {
        { "plain", QStringLiteral("just text"), QStringLiteral("just text") },
        { "emphasis and strong", QStringLiteral("*a* and **b**"), QStringLiteral("<em>a</em> and <strong>b</strong>") },
        { "underscores", QStringLiteral("_a_ __b__"), QStringLiteral("<em>a</em> <strong>b</strong>") },
        { "strong inside emphasis", QStringLiteral("*a **b** c*"), QStringLiteral("<em>a <strong>b</strong> c</em>") },
        { "emphasis inside strong", QStringLiteral("**a *b* c**"), QStringLiteral("<strong>a <em>b</em> c</strong>") },
        { "both", QStringLiteral("***x***"), QStringLiteral("<strong><em>x</em></strong>") },
        { "unclosed markers", QStringLiteral("**open and *half"), QStringLiteral("**open and *half") },
        { "spaced star is not emphasis", QStringLiteral("2 * 3 * 4"), QStringLiteral("2 * 3 * 4") },
        { "snake case", QStringLiteral("snake_case_name"), QStringLiteral("snake_case_name") },
        { "escaped marker", QStringLiteral("\\*not\\*"), QStringLiteral("*not*") },
        { "code span holds stars", QStringLiteral("`a*b*c`"), QStringLiteral("<code>a*b*c</code>") },
        { "code span escapes", QStringLiteral("`<b>`"), QStringLiteral("<code>&lt;b&gt;</code>") },
        { "double backtick span", QStringLiteral("`` a`b ``"), QStringLiteral("<code>a`b</code>") },
        { "unclosed code span", QStringLiteral("`open"), QStringLiteral("`open") },
        { "star in code inside emphasis", QStringLiteral("*x `*` y*"), QStringLiteral("<em>x <code>*</code> y</em>") },
        { "script is text", QStringLiteral("<script>alert(1)</script>"),
            QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;") },
        { "ampersand and quotes", QStringLiteral("a & \"b\""), QStringLiteral("a &amp; &quot;b&quot;") },
        { "https link", QStringLiteral("[site](https://example.com/a?b=1&c=2)"),
            QStringLiteral("<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>") },
        { "styled link text", QStringLiteral("[**b**](http://example.com)"),
            QStringLiteral("<a href=\"http://example.com\"><strong>b</strong></a>") },
        { "javascript link keeps only its text", QStringLiteral("[click](javascript:alert(1))"),
            QStringLiteral("click") },
        { "file link keeps only its text", QStringLiteral("[passwd](file:///etc/passwd)"), QStringLiteral("passwd") },
        { "quote in target is no link", QStringLiteral("[x](https://e.com/\"onmouseover=\"a)"), QStringLiteral("x") },
        { "bracket without target", QStringLiteral("[not a link]"), QStringLiteral("[not a link]") },
        { "image stays text", QStringLiteral("![alt](https://e.com/p.png)"),
            QStringLiteral("![alt](https://e.com/p.png)") },
        { "autolink", QStringLiteral("<https://example.com>"),
            QStringLiteral("<a href=\"https://example.com\">https://example.com</a>") },
        { "other angle text", QStringLiteral("<mailto:a@b.c>"), QStringLiteral("&lt;mailto:a@b.c&gt;") },
        { "bare url", QStringLiteral("See https://example.com/x."),
            QStringLiteral("See <a href=\"https://example.com/x\">https://example.com/x</a>.") },
        { "bare url needs a host", QStringLiteral("http:// nothing"), QStringLiteral("http:// nothing") },
        { "word starting with h", QStringLiteral("hello"), QStringLiteral("hello") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OssiaMarkdown::renderInline(c.source), c.expected);
    }
}

TEST(OssiaMarkdownInline, OnlyWebAddressesAreLinks)
{
    const QList<std::pair<QString, bool>> cases = {
        { QStringLiteral("https://example.com"), true },
        { QStringLiteral("HTTP://example.com/path"), true },
        { QStringLiteral("javascript:alert(1)"), false },
        { QStringLiteral("file:///etc/passwd"), false },
        { QStringLiteral("data:text/html,<b>x</b>"), false },
        { QStringLiteral("//example.com"), false },
        { QStringLiteral("https://"), false },
    };
    for (const auto& [target, web] : cases) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(OssiaMarkdown::isWebLink(target), web);
    }
}

} // namespace
} // namespace zarvo
