/*
 * Builds a row of coloured dots with captions, one entry for each kind of connection. The
 * constructor makes the entries through item(), which pairs a painted Dot with a label. The QKD
 * entry is kept in m_qkd, because setShowQKD shows or hides it later; the others stay as they were
 * built.
 */
#include "ZarvoClient/UI/Pages/Share/TransferLegend.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zarvo {

namespace {

class Dot final : public QWidget
{
public:
    Dot(const QColor& colour, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

QWidget* item(const QColor& colour, const QString& text, const QString& objectName, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    entry->setObjectName(objectName);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Dot(colour, entry));
    auto* label = new QLabel(text, entry);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(9));
    // HexArgb writes the colour as #AARRGGBB, so a translucent theme colour keeps its alpha, which
    // the plain name() form would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textSecondary().name(QColor::HexArgb)));
    row->addWidget(label);
    return entry;
}

} // namespace

TransferLegend::TransferLegend(bool showQKD, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transferLegend"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_qkd = item(Theme::accent(), QStringLiteral("QKD Connected"), QStringLiteral("legendQKD"), this);
    row->addWidget(m_qkd);
    row->addWidget(item(Theme::success(), QStringLiteral("Connected"), QStringLiteral("legendConnected"), this));
    row->addWidget(item(Theme::warning(), QStringLiteral("External"), QStringLiteral("legendExternal"), this));
    // Takes the spare width, so the entries stay together at the leading edge.
    row->addStretch(1);
    setShowQKD(showQKD);
}

void TransferLegend::setShowQKD(bool showQKD)
{
    // A hidden widget takes no room in the layout, so the remaining entries move up to the leading
    // edge.
    m_qkd->setVisible(showQKD);
}

} // namespace zarvo
