/*
 * Turns markdown blocks into a column of Qt widgets: rich labels for headings and paragraphs, rows
 * of marker and label for lists, and a padded scroll area for preformatted text. setSource stores
 * the text and rebuild() compares the new blocks with the old, so that only views from the first
 * difference on are touched. m_blocks, m_views and the layout run in parallel and must change
 * together, because rebuild() uses an index from one in the others.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdownText.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

using OssiaMarkdown::Block;

constexpr int blockSpacing = 6;
constexpr int itemSpacing = 3;
constexpr int markerSpacing = 6;
constexpr int codePadding = 7;
constexpr qreal codeRadius = 6;
constexpr qreal codeBackgroundOpacity = 0.6;

// Changes a copy of the label's palette and sets it back, so its other colours stay as they were.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Assistant text goes in already escaped; links open in the browser only when they are web links.
QLabel* richLabel(const QString& markdown, const QFont& font)
{
    auto* label = new QLabel(OssiaMarkdown::renderInline(markdown));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // With this on, QLabel would open links itself and linkActivated would not be emitted,
    // bypassing the check in the handler below.
    label->setOpenExternalLinks(false);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextColour(label, Theme::textPrimary());
    QPalette palette = label->palette();
    palette.setColor(QPalette::Link, Theme::accent());
    label->setPalette(palette);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) {
        if (OssiaMarkdown::isWebLink(link))
            QDesktopServices::openUrl(QUrl(link));
    });
    return label;
}

// At size 12, level 1 gives 15, level 2 gives 14 and levels 3 to 6 give 13.
qreal headingSize(qreal size, int level)
{
    return size + (level == 1 ? 3 : level == 2 ? 2 : 1);
}

QWidget* list(const QStringList& items, bool numbered, qreal size)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(itemSpacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(markerSpacing);
        // Numbers count from 1 by position; the parser drops the ones in the source, so a list
        // written from 5 still shows 1.
        auto* marker = new QLabel(numbered ? QStringLiteral("%1.").arg(i + 1) : QStringLiteral("•"));
        marker->setObjectName(QStringLiteral("ossiaListMarker"));
        marker->setTextFormat(Qt::PlainText);
        marker->setFont(Theme::font(size));
        setTextColour(marker, Theme::textSecondary());
        row->addWidget(marker, 0, Qt::AlignTop);
        // The stretch of 1 gives the text the width the marker leaves, and wrapped lines stay
        // clear of the marker.
        row->addWidget(richLabel(items.at(i), Theme::font(size)), 1);
        column->addLayout(row);
    }
    return box;
}

// The rounded, faintly darkened ground under code and tables.
class CodeGround final : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = Theme::background();
        // The alpha is set on a local copy of the theme's colour, so the theme isn't changed.
        ground.setAlphaF(codeBackgroundOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()), codeRadius, codeRadius);
    }
};

QWidget* preformatted(const QString& text, qreal size)
{
    auto* ground = new CodeGround;
    ground->setObjectName(QStringLiteral("ossiaPreformatted"));
    auto* layout = new QVBoxLayout(ground);
    layout->setContentsMargins(codePadding, codePadding, codePadding, codePadding);

    auto* code = new QLabel(text);
    code->setTextFormat(Qt::PlainText);
    code->setFont(Theme::monospaced(size - 1));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(code, Theme::textPrimary());

    // Long lines scroll sideways instead of wrapping, with no scroll bar drawn.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the label grow to the width of the view when its text is shorter, while longer text
    // keeps its width and can scroll.
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the label here and turns on its background fill, so the
    // call that turns the fill off has to come after this one.
    scroll->setWidget(code);
    // The scroll area paints its content's ground; the rounded ground below shows through instead.
    code->setAutoFillBackground(false);
    // The unwrapped label's hint covers all its lines, so nothing is cut off below. Font and text
    // must be set before it is read.
    scroll->setFixedHeight(code->sizeHint().height());
    layout->addWidget(scroll);
    return ground;
}

// A heading or a paragraph: one rich label.
bool isLabelBlock(const Block& block)
{
    return block.kind == Block::Kind::heading || block.kind == Block::Kind::paragraph;
}

// Heading and paragraph views must stay plain QLabels, because rebuild() casts them back to update
// their text.
QWidget* blockView(const Block& block, qreal size)
{
    switch (block.kind) {
    case Block::Kind::heading: {
        auto* label = richLabel(block.text, Theme::font(headingSize(size, block.level), QFont::DemiBold));
        label->setObjectName(QStringLiteral("ossiaHeading"));
        return label;
    }
    case Block::Kind::paragraph: {
        auto* label = richLabel(block.text, Theme::font(size));
        label->setObjectName(QStringLiteral("ossiaParagraph"));
        return label;
    }
    case Block::Kind::bullets:
        return list(block.items, false, size);
    case Block::Kind::ordered:
        return list(block.items, true, size);
    case Block::Kind::preformatted:
        return preformatted(block.text, size);
    }
    return nullptr;
}

} // namespace

OssiaMarkdownText::OssiaMarkdownText(const QString& source, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_size(size)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(blockSpacing);
    // The layout must be in place first, since rebuild() adds the views to it.
    rebuild();
}

void OssiaMarkdownText::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    rebuild();
}

// Old [heading, "Hel"] against new [heading, "Hello", bullets] keeps 1 view, rewrites the
// paragraph's label to make it 2, deletes nothing and builds the list. A list or preformatted
// block that changed is built anew.
void OssiaMarkdownText::rebuild()
{
    QList<Block> blocks = OssiaMarkdown::blocks(m_source);
    // The four-iterator form stops at the end of the shorter list, so an empty old or new list
    // gives 0.
    qsizetype kept
        = std::mismatch(blocks.begin(), blocks.end(), m_blocks.begin(), m_blocks.end()).first - blocks.begin();
    // The first block that differs keeps its label when only its words changed (a paragraph still being typed).
    if (kept < blocks.size() && kept < m_blocks.size() && isLabelBlock(blocks[kept])
        && blocks[kept].kind == m_blocks[kept].kind && blocks[kept].level == m_blocks[kept].level) {
        // The cast holds because kind was compared with the old block. Level was compared too,
        // since setText leaves the font as it was and a heading's size depends on its level.
        static_cast<QLabel*>(m_views[kept])->setText(OssiaMarkdown::renderInline(blocks[kept].text));
        ++kept;
    }
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Views go from the end, so the indices of the kept ones don't shift.
    while (m_views.size() > kept) {
        QWidget* gone = m_views.takeLast();
        column->removeWidget(gone);
        delete gone;
    }
    for (qsizetype index = kept; index < blocks.size(); ++index) {
        QWidget* view = blockView(blocks[index], m_size);
        column->addWidget(view);
        m_views.append(view);
    }
    // Stored last, because the comparison above needs the old blocks. From here on m_blocks
    // matches m_views again.
    m_blocks = std::move(blocks);
}

} // namespace zarvo
