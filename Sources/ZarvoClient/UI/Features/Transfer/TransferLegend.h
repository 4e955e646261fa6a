#pragma once

#include <QWidget>

namespace zarvo {

// The colours of the recipients' status dots: "QKD Connected" (only when asked), "Connected", "External".
class TransferLegend final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferLegend)

public:
    explicit TransferLegend(bool showQKD, QWidget* parent = nullptr);

    void setShowQKD(bool showQKD);

private:
    QWidget* m_qkd;
};

} // namespace zarvo
