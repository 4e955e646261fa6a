#pragma once

#include "ZarvoClient/UI/Shell/SheetFrame.h"

#include <QImage>

class QPushButton;

namespace zarvo {

// The QR code an authenticator app scans to enrol for two-factor authentication, enlarged with hard pixel
// edges on a white plate, with Done.
class TOTPSetupSheet final : public SheetFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOTPSetupSheet)

public:
    explicit TOTPSetupSheet(const QImage& image, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return m_done; }

signals:
    void dismissed();

private:
    QPushButton* m_done;
};

} // namespace zarvo
