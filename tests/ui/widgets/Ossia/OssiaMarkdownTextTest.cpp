/*
 * Drives the Markdown view through its public calls and then inspects the child widgets it built,
 * found by object name. One test also renders the view to an image and samples pixels inside and
 * outside child geometry. Another registers a recording object as the desktop's link handler, so
 * activated links arrive there as URLs. The remaining tests call setSource on a live view and
 * compare label counts and pointers, which shows what is rebuilt and what is kept.
 */
#include "Render.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdownText.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Stands in for the browser: records what the view asks to open.
class RecordingOpener final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot called "open" that takes one QUrl. The Q_OBJECT macro it needs is also why the .moc
    // file is included at the end of this source.
    void open(const QUrl& url) { opened.append(url); }
};

QStringList texts(const QList<QLabel*>& labels)
{
    QStringList result;
    for (const QLabel* label : labels)
        result.append(label->text());
    return result;
}

TEST(OssiaMarkdownText, LaysOutHeadingsListsAndCode)
{
    // One source holds a heading, inline styles, raw HTML, a link, both list kinds and a code line
    // too long for the view. The numbered list starts at 7 on purpose.
    const QString source = QStringLiteral(
        "# Checking the tunnel\n"
        "Run these **two** steps, then see <script>x</script> [the guide](https://example.com).\n\n"
        "- first\n- second\n\n"
        "7. seven\n8. eight\n\n"
        "```sh\n"
        "journalctl -u zarvo --since today | grep -i 'handshake failed' | tail -n 50 | sort | uniq -c\n"
        "```\n");
    OssiaMarkdownText view(source, 13);
    // The wrapped paragraph's height depends on the width, so the height is asked for at 360
    // before resizing. The pixel checks below rely on the image and the child geometry having this
    // same size.
    view.resize(360, view.layout()->totalHeightForWidth(360));
    const QImage image = test::render(view, QStringLiteral("ossia_markdown_text"));

    const auto* heading = view.findChild<QLabel*>(QStringLiteral("ossiaHeading"));
    const auto* paragraph = view.findChild<QLabel*>(QStringLiteral("ossiaParagraph"));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    // The base size given to the view is 13, and a first-level heading is expected three points
    // above it, at 16.
    EXPECT_EQ(heading->font().pointSizeF(), Theme::font(16).pointSizeF());
    EXPECT_EQ(paragraph->font().pointSizeF(), Theme::font(13).pointSizeF());
    EXPECT_TRUE(paragraph->wordWrap());
    // Raw HTML in the source must reach the label escaped. The label carries links as markup, so
    // an unescaped tag would be read as markup too.
    EXPECT_TRUE(paragraph->text().contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_TRUE(paragraph->text().contains(QStringLiteral("<a href=\"https://example.com\">the guide</a>")));

    // Ordered items are numbered by position and not by the source: "7." and "8." come out as "1."
    // and "2.".
    EXPECT_EQ(texts(view.findChildren<QLabel*>(QStringLiteral("ossiaListMarker"))),
        QStringList({ QStringLiteral("•"), QStringLiteral("•"), QStringLiteral("1."), QStringLiteral("2.") }));

    const auto* code = view.findChild<QWidget*>(QStringLiteral("ossiaPreformatted"));
    ASSERT_NE(code, nullptr);
    const auto* scroll = code->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The bar is hidden although the content is wider than the viewport, so the code must remain
    // scrollable without one.
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const auto* codeText = qobject_cast<QLabel*>(scroll->widget());
    ASSERT_NE(codeText, nullptr);
    // Plain text keeps characters such as < and & in code literal; rich text would interpret them.
    EXPECT_EQ(codeText->textFormat(), Qt::PlainText);
    EXPECT_FALSE(codeText->wordWrap());
    EXPECT_TRUE(codeText->text().startsWith(QStringLiteral("journalctl -u zarvo")));
    // The long line runs past the view and scrolls instead of wrapping.
    EXPECT_GT(codeText->width(), scroll->viewport()->width());

    // Text is drawn in the heading's row and the code sits on its darker ground.
    const QRect headingArea = heading->geometry();
    // More than 20 pixels near the text colour prove that glyphs were painted without fixing their
    // exact shape. Using geometry() as image coordinates works only while the heading and code
    // block are direct children of the view.
    EXPECT_GT(test::countNear(image, headingArea, Theme::textPrimary()), 20);
    const QRect codeArea = code->geometry();
    // The two samples share an x position. One lies inside the block at mid-height, the other
    // three pixels above its top edge, so they differ only if the block paints its own ground.
    const QColor ground = test::pixel(image, codeArea.left() + 3, codeArea.center().y());
    const QColor outside = test::pixel(image, codeArea.left() + 3, codeArea.top() - 3);
    EXPECT_TRUE(test::near(ground, Theme::background(), 6)) << ground.name().toStdString();
    EXPECT_NE(ground, outside);
    EXPECT_GT(test::countNear(image, codeArea, Theme::textPrimary()), 20);
}

TEST(OssiaMarkdownText, OpensOnlyWebLinksInTheBrowser)
{
    RecordingOpener browser;
    // Handlers are process-wide. The schemes that must be refused are registered too, so a link
    // wrongly let through would be recorded here instead of reaching the desktop, and all four are
    // unset at the end.
    for (const char* scheme : { "http", "https", "file", "javascript" })
        QDesktopServices::setUrlHandler(scheme, &browser, "open");
    OssiaMarkdownText view(QStringLiteral("see [docs](https://example.com/docs)"), 13);
    auto* paragraph = view.findChild<QLabel*>(QStringLiteral("ossiaParagraph"));
    ASSERT_NE(paragraph, nullptr);

    // Emitting the signal stands in for a click. No event loop runs before the check, so the view
    // has to react synchronously.
    emit paragraph->linkActivated(QStringLiteral("https://example.com/docs"));
    emit paragraph->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit paragraph->linkActivated(QStringLiteral("javascript:alert(1)"));

    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.com/docs")) });
    for (const char* scheme : { "http", "https", "file", "javascript" })
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(OssiaMarkdownText, RebuildsFromEachNewSource)
{
    OssiaMarkdownText view(QStringLiteral("- a\n- b"), 13);
    EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("ossiaListMarker")).size(), 2);
    view.setSource(QStringLiteral("- a\n- b\n- c"));
    EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("ossiaListMarker")).size(), 3);
    // An empty source must remove the labels at once: one merely scheduled with deleteLater would
    // still be found as a child here.
    view.setSource(QString());
    EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

// An answer typed out grows at its end: the blocks it already showed keep their views.
TEST(OssiaMarkdownText, KeepsTheViewsOfTheBlocksANewSourceStartsWith)
{
    OssiaMarkdownText view(QStringLiteral("# Title\n\nFirst part"), 13);
    const QLabel* heading = view.findChild<QLabel*>(QStringLiteral("ossiaHeading"));
    const QLabel* paragraph = view.findChild<QLabel*>(QStringLiteral("ossiaParagraph"));
    ASSERT_TRUE(heading && paragraph);

    view.setSource(QStringLiteral("# Title\n\nFirst part, and more"));
    // Comparing pointers catches a heading that was recreated with the same text.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("ossiaHeading")), heading);
    const auto paragraphs = view.findChildren<QLabel*>(QStringLiteral("ossiaParagraph"));
    ASSERT_EQ(paragraphs.size(), 1);
    EXPECT_EQ(paragraphs[0]->text(), QStringLiteral("First part, and more"));
    EXPECT_EQ(paragraphs[0], paragraph); // the paragraph being typed keeps its label

    // Now the first block differs, so no leading block matches. The counts below make sure that
    // the old heading and paragraph do not linger beside the new ones.
    view.setSource(QStringLiteral("# Another\n\nFirst part, and more"));
    const auto headings = view.findChildren<QLabel*>(QStringLiteral("ossiaHeading"));
    ASSERT_EQ(headings.size(), 1);
    EXPECT_EQ(headings[0]->text(), QStringLiteral("Another"));
    EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("ossiaParagraph")).size(), 1);
    // The layout shows the blocks in the source's order.
    const auto* column = view.layout();
    ASSERT_EQ(column->count(), 2);
    EXPECT_EQ(column->itemAt(0)->widget(), headings[0]);
}

} // namespace
} // namespace zarvo

#include "OssiaMarkdownTextTest.moc"
