#pragma once

#include <QWidget>

class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace zarvo {

class AppModel;

// The recorded notifications, newest first, each with its delete cross, and "Clear all" behind a question.
// Showing the page marks everything read. A row is made or dropped only as its notification comes or goes.
class NotificationsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsPage)

public:
    explicit NotificationsPage(AppModel& model, QWidget* parent = nullptr);

    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirmClear();
    void refresh();

    AppModel& m_model;
    QPushButton* m_clearAll;
    QStackedLayout* m_body;
    QWidget* m_empty;
    QWidget* m_list;
    QVBoxLayout* m_rows;
};

} // namespace zarvo
