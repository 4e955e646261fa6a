/*
 * Shows the session's details in two widgets, both fed by the session view-model's
 * connectionDataChanged. DetailsPanel lists key and value rows while connected and a hint
 * otherwise, rebuilding its row list on each change but only while visible. LiveTotals keeps two
 * fixed tiles and changes just their numbers.
 */
#include "ZarvoClient/UI/Features/Connection/DetailsPanel.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QWidget* detailRow(const QString& key, const QString& value, QWidget* parent)
{
    // The stretch between the labels pushes the value to the right edge. Both are aligned to the
    // top, so the key stays level with the first line of a value that wraps.
    QWidget* row = ViewParts::surface(parent, QStringLiteral("detailRow"), 6);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 5, 12, 5);
    QLabel* keyLabel = ViewParts::text(key, 10, Theme::textSecondary(), row, QStringLiteral("detailKey"));
    QLabel* valueLabel = ViewParts::wrappedText(
        value, Theme::monospaced(13), Theme::textPrimary(), row, QStringLiteral("detailValue"));
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Lets the person select a value, by mouse or keyboard, to copy it.
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(keyLabel, 0, Qt::AlignTop);
    layout->addSpacing(12);
    layout->addStretch(1);
    layout->addWidget(valueLabel, 0, Qt::AlignTop);
    return row;
}

// A tile's label row over its number, on a rounded surface.
QWidget* totalTile(const QString& label, const QString& symbol, const QColor& colour, QLabel*& number, QWidget* parent)
{
    QWidget* tile = ViewParts::surface(parent, QStringLiteral("totalTile"), 10);
    // Expanding lets tiles placed side by side share the width of their row.
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    // This stretch and its twin after the label keep the symbol and label centred together.
    heading->addStretch(1);
    heading->addWidget(new SymbolView(symbol, colour, 9, tile));
    heading->addWidget(ViewParts::text(label, 9, colour, tile, QStringLiteral("totalLabel"), QFont::Medium));
    heading->addStretch(1);
    column->addLayout(heading);
    // The number label goes back to the caller through the reference and starts empty. The caller
    // fills it, while the tile stays its parent and owns it.
    number = ViewParts::text(QString(), 13, Theme::textPrimary(), tile, QStringLiteral("totalValue"), QFont::DemiBold);
    number->setAlignment(Qt::AlignHCenter);
    column->addWidget(number, 0, Qt::AlignHCenter);
    return tile;
}

} // namespace

DetailsPanel::DetailsPanel(ConnectionViewModel& connection, ConnectionSessionViewModel& session, QWidget* parent)
    : QWidget(parent)
    , m_connection(connection)
    , m_session(session)
{
    setObjectName(QStringLiteral("detailsPanel"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(16, 0, 16, 16);
    m_rows->setSpacing(8);
    // Keeps the rows packed at the top when the panel is taller than its contents.
    m_rows->setAlignment(Qt::AlignTop);
    m_hint = ViewParts::text(disconnectedText(), 11, Theme::textSecondary(), this, QStringLiteral("detailsHint"));
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setContentsMargins(0, 30, 0, 0);
    m_rows->addWidget(m_hint);
    // The factory reads its row from m_details, so refresh() only has to set the list and never
    // builds widgets itself.
    ViewParts::mirrorRows(m_details, m_rows, [this](int row) {
        const ConnectionDetail& detail = m_details.rowAt(row);
        return detailRow(detail.key, detail.value, this);
    });
    // Rows show only while connected: the state and the details together.
    connect(&connection, &ConnectionViewModel::connectionStateChanged, this, &DetailsPanel::refresh);
    connect(&session, &ConnectionSessionViewModel::connectionDataChanged, this, &DetailsPanel::refresh);
    refresh();
}

void DetailsPanel::showEvent(QShowEvent* event)
{
    // Changes that arrived while the panel was hidden were skipped, so the rows are brought up to
    // date here. Qt already counts the widget as visible when it delivers this event, so refresh()
    // gets past its check.
    refresh();
    QWidget::showEvent(event);
}

// Only while shown: its rows are made again for every change of the session's counters, about once a second.
void DetailsPanel::refresh()
{
    if (!isVisible())
        return;
    const bool connected = m_connection.connectionState() == ConnectionState::connected;
    // Stays empty unless connected, so setting it below also removes the rows of a session that
    // has ended.
    QList<ConnectionDetail> details;
    if (connected) {
        const ConnectionData& data = m_session.connectionData();
        // The order comes from NetworkRules, not from the order in which the details were read.
        for (const QString& key : NetworkRules::detailsOrder(data))
            details.append({ key, valueOf(data, key) });
    }
    m_details.setRows(details);
    // The hint depends on the state alone, so a connected session whose details are not read yet
    // does not show it.
    m_hint->setVisible(!connected);
}

LiveTotals::LiveTotals(ConnectionSessionViewModel& session, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("liveTotals"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // totalTile() sets m_downloaded, and the call after it m_uploaded. Both calls must come before
    // the labels are named or show() writes to them.
    row->addWidget(totalTile(
        QStringLiteral("Downloaded"), QStringLiteral("arrow.down"), Theme::chartDownload(), m_downloaded, this));
    row->addWidget(
        totalTile(QStringLiteral("Uploaded"), QStringLiteral("arrow.up"), Theme::chartUpload(), m_uploaded, this));
    m_downloaded->setObjectName(QStringLiteral("downloadedTotal"));
    m_uploaded->setObjectName(QStringLiteral("uploadedTotal"));
    connect(&session, &ConnectionSessionViewModel::connectionDataChanged, this, &LiveTotals::show);
    // The signal reports later changes only, so the details already held are shown once here.
    show(session.connectionData());
}

void LiveTotals::show(const ConnectionData& data)
{
    // The details hold their totals as text: each is looked up by key, turned into a byte count
    // and formatted for reading. The labels are updated in place, so frequent changes create no
    // widgets.
    ViewParts::setTickingText(m_downloaded,
        Format::bytes(NetworkRules::totalBytes(valueOf(data, QString::fromLatin1(NetworkRules::downloadedKey)))));
    ViewParts::setTickingText(m_uploaded,
        Format::bytes(NetworkRules::totalBytes(valueOf(data, QString::fromLatin1(NetworkRules::uploadedKey)))));
}

} // namespace zarvo
