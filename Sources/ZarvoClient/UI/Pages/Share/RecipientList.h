#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zarvo {

class FilesPageModel;

// Who receives the file: the relay's users in direct mode, the drive users in drive mode, each a row that
// ticks or unticks it; unreachable users are dimmed and cannot be ticked. Says why the list is empty.
class RecipientList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecipientList)

public:
    explicit RecipientList(FilesPageModel& model, QWidget* parent = nullptr);

    // Rebuilds the rows from the model.
    void refresh();

private:
    FilesPageModel& m_model;
    QWidget* m_spinner;
    QVBoxLayout* m_rows;
};

} // namespace zarvo
