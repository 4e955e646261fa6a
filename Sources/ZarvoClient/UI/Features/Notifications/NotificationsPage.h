#pragma once

#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace zarvo {

class ModelRowsView;
class NotificationsViewModel;

// The recorded notifications, newest first, each with its delete cross, and "Clear all" behind a question.
// Showing the page marks everything read. A row is made or dropped only as its notification comes or goes, and
// made only once the list is scrolled near it.
// Going back is the shell's to route.
class NotificationsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsPage)

public:
    explicit NotificationsPage(NotificationsViewModel& notifications, QWidget* parent = nullptr);

    // Rows are built this many at a time, as the list is scrolled.
    static constexpr int rowBatch = 12;

    bool showsEmptyState() const;

signals:
    void backRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirmClear();
    void refresh();

    NotificationsViewModel& m_notifications;
    QPushButton* m_clearAll;
    QStackedLayout* m_body;
    QWidget* m_empty;
    QWidget* m_list;
    ModelRowsView* m_rows;
};

} // namespace zarvo
