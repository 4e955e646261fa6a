#pragma once

#include <QWidget>

namespace zarvo {

// An assistant message laid out from its markdown: headings, wrapped paragraphs, "•" and numbered lists,
// and preformatted text that scrolls sideways. Rebuilt from the source on every change.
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
};

} // namespace zarvo
