#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zarvo {

class Banner;
class DriveCard;
class FilesPageModel;
class RecipientList;
class SlidingToggle;
class TransferLegend;

// The Share page: the send-mode and recipient toggles, the file composer, the legend or the company
// drive card, the recipients, the error banner and the Send bar. Draws its model and hands the user's
// choices to it; refreshes the lists while shown.
class FilesPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilesPage)

public:
    explicit FilesPage(FilesPageModel& model, QWidget* parent = nullptr);

    FilesPageModel& model() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void chooseFile();

    FilesPageModel& m_model;
    QWidget* m_controls;
    Banner* m_offline;
    SlidingToggle* m_sendMode;
    SlidingToggle* m_recipientTab;
    QWidget* m_composer;
    TransferLegend* m_legend;
    DriveCard* m_driveCard;
    RecipientList* m_recipients;
    QVBoxLayout* m_errorSlot;
    Banner* m_error = nullptr;
    QWidget* m_sendBar;
    QPushButton* m_send;
};

} // namespace zarvo
