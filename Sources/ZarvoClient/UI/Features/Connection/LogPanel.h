#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zarvo {

class ConnectionSessionViewModel;

// The tail of the running tunnel's log as the session's view-model holds it, one selectable monospaced row per line,
// oldest at the top. It has no timer: its owner calls refresh() when the lines change or the panel shows.
class LogPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPanel)

public:
    explicit LogPanel(const ConnectionSessionViewModel& session, QWidget* parent = nullptr);

    // Shows the view-model's lines; rows are replaced only when the lines changed.
    void refresh();

    static QString emptyText() { return QStringLiteral("No connection logs yet."); }

private:
    void addRows(const QStringList& lines);

    const ConnectionSessionViewModel& m_session;
    QVBoxLayout* m_rows;
    std::optional<QStringList> m_shown;
};

} // namespace zarvo
