#pragma once

#include "ZarvoClient/Core/NotificationRecord.h"

#include <QWidget>

class QLabel;

namespace zarvo {

// The card of the newest notification over the network page: a bell, the message (two lines at most)
// and a close cross, tinted by the notification's type. What a click does is its owner's.
class NotificationToast final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationToast)

public:
    explicit NotificationToast(QWidget* parent = nullptr);

    void setRecord(const NotificationRecord& record);
    qint64 recordId() const { return m_recordId; }
    QColor tint() const { return m_tint; }

signals:
    // The body (bell, message and the space after it) was clicked.
    void opened();
    // The close cross was clicked.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
    qint64 m_recordId = 0;
    QColor m_tint;
};

} // namespace zarvo
