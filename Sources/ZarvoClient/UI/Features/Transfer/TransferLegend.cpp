/*
 * Lays out a row of coloured dots with captions, packed to the left, and lets the QKD entry be
 * switched on and off after construction.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferLegend.h"

#include "ZarvoClient/UI/Components/ViewParts.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zarvo {

namespace {

QWidget* item(const QColor& colour, const QString& text, const QString& objectName, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    entry->setObjectName(objectName);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(ViewParts::dot(colour, 6, entry));
    auto* label = new QLabel(text, entry);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(9));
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
    // Kept as a member because it is the one entry that is toggled later. It has to be set before
    // the call to setShowQKD() below, which dereferences it.
    m_qkd = item(Theme::accent(), QStringLiteral("QKD Connected"), QStringLiteral("legendQKD"), this);
    row->addWidget(m_qkd);
    row->addWidget(item(Theme::success(), QStringLiteral("Connected"), QStringLiteral("legendConnected"), this));
    row->addWidget(item(Theme::warning(), QStringLiteral("External"), QStringLiteral("legendExternal"), this));
    row->addStretch(1);
    setShowQKD(showQKD);
}

void TransferLegend::setShowQKD(bool showQKD)
{
    // A hidden widget takes no room in a box layout, so without QKD the row starts at "Connected"
    // with no gap.
    m_qkd->setVisible(showQKD);
}

} // namespace zarvo
