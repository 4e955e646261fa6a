#pragma once

#include <QWidget>

class QLabel;
class QListView;

namespace zarvo {

class FilesPageModel;

// Who receives the file: the relay's users in direct mode, the drive users in drive mode, each a row of the
// page model's recipients that ticks or unticks it; unreachable users are dimmed and cannot be ticked. Says
// why the list is empty.
class RecipientList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecipientList)

public:
    explicit RecipientList(FilesPageModel& model, QWidget* parent = nullptr);

    // Follows the model's loading state and the number of rows.
    void refresh();
    QListView* rows() const { return m_list; }

private:
    FilesPageModel& m_model;
    QWidget* m_spinner;
    QListView* m_list;
    QWidget* m_empty;
    QLabel* m_emptyTitle;
    QLabel* m_emptyHint;
};

} // namespace zarvo
