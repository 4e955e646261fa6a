#pragma once

#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdown.h"

#include <QList>
#include <QWidget>

namespace zarvo {

// An assistant message laid out from its markdown: headings, wrapped paragraphs, "•" and numbered lists,
// and preformatted text that scrolls sideways. A new source keeps the views of the blocks it shares at its
// start with the old one (an answer typed out grows at its end), updates the words of the first heading or
// paragraph that differs in its own label, and builds the rest.
class OssiaMarkdownText final : public QWidget
{
    Q_OBJECT

public:
    explicit OssiaMarkdownText(const QString& source, qreal size, QWidget* parent = nullptr);

    void setSource(const QString& source);
    QString source() const { return m_source; }

private:
    void rebuild();

    QString m_source;
    qreal m_size;
    QList<OssiaMarkdown::Block> m_blocks;
    QList<QWidget*> m_views; // one per block, in the layout's order
};

} // namespace zarvo
