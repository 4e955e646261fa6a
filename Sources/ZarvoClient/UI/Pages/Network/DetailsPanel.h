#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zarvo {

class AppModel;

// The connection details: one row per entry of the table, by key, while connected; a hint otherwise.
// Values can be selected and copied, keys cannot.
class DetailsPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailsPanel)

public:
    explicit DetailsPanel(AppModel& model, QWidget* parent = nullptr);

    static QString disconnectedText() { return QStringLiteral("Connect to see session details."); }

private:
    void rebuild();

    AppModel& m_model;
    QVBoxLayout* m_rows;
};

// The two tiles of the totals row: bytes received, then bytes sent, side by side at equal width.
class LiveTotals final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveTotals)

public:
    explicit LiveTotals(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    QLabel* m_downloaded;
    QLabel* m_uploaded;
};

} // namespace zarvo
