#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace zarvo {

class FilesPageModel;

// The company drive in drive mode: the button that opens its web pages, and its usage or why there is none.
class DriveCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveCard)

public:
    explicit DriveCard(FilesPageModel& model, QWidget* parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FilesPageModel& m_model;
    QAbstractButton* m_open;
    QLabel* m_caption;
    QWidget* m_spinner;
    QLabel* m_status;
    QProgressBar* m_usage;
};

} // namespace zarvo
