#pragma once

#include <QImage>
#include <QWidget>

class QPushButton;

namespace zarvo {

// The QR code an authenticator app scans to enrol for two-factor authentication, enlarged with hard pixel
// edges on a white plate, with Done.
class TOTPSetupSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOTPSetupSheet)

public:
    explicit TOTPSetupSheet(const QImage& image, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return m_done; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_done;
};

} // namespace zarvo
