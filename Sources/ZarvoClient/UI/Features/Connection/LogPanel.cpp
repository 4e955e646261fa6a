#include "ZarvoClient/UI/Features/Connection/LogPanel.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

LogPanel::LogPanel(const ConnectionSessionViewModel& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("logPanel"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(18, 0, 18, 24);
    m_rows->setSpacing(8);
    m_rows->setAlignment(Qt::AlignTop);
    refresh();
}

namespace {

// How many rows leave the top when `shown` slides on to `lines` (the tail of a log that only grows), or none when
// `lines` does not continue it.
std::optional<qsizetype> slidBy(const QStringList& shown, const QStringList& lines)
{
    if (shown.isEmpty() || lines.isEmpty())
        return std::nullopt;
    for (qsizetype dropped = 0; dropped < shown.size(); ++dropped) {
        const qsizetype kept = shown.size() - dropped;
        if (kept <= lines.size() && std::equal(shown.begin() + dropped, shown.end(), lines.begin()))
            return dropped;
    }
    return std::nullopt;
}

} // namespace

void LogPanel::refresh()
{
    const QStringList& lines = m_session.connectionLogLines();
    if (m_shown == lines)
        return;
    // A line added to a long log moves one row, rather than making every row again.
    if (const auto dropped = m_shown ? slidBy(*m_shown, lines) : std::nullopt) {
        for (qsizetype row = 0; row < *dropped; ++row) {
            QLayoutItem* item = m_rows->takeAt(0);
            ViewParts::dropLater(item->widget());
            delete item;
        }
        addRows(lines.mid(m_shown->size() - *dropped));
        m_shown = lines;
        return;
    }
    m_shown = lines;
    ViewParts::clearLater(m_rows);
    if (lines.isEmpty()) {
        QLabel* empty = ViewParts::text(emptyText(), 11, Theme::textSecondary(), this, QStringLiteral("logEmpty"));
        empty->setAlignment(Qt::AlignHCenter);
        empty->setContentsMargins(0, 40, 0, 0);
        m_rows->addWidget(empty);
        return;
    }
    addRows(lines);
}

void LogPanel::addRows(const QStringList& lines)
{
    const QFont mono = Theme::monospaced(12);
    for (const QString& line : lines) {
        QLabel* row = ViewParts::wrappedText(line, mono, Theme::textSecondary(), this, QStringLiteral("logLine"));
        row->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_rows->addWidget(row);
    }
}

} // namespace zarvo
