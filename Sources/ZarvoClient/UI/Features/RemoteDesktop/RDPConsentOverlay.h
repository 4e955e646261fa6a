#pragma once

#include "ZarvoClient/Core/RDPConsentRequest.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zarvo {

// The modal card over the main window that asks whether another device may view this screen. It only
// answers; refusing at expiry belongs to the session's consent timer.
class RDPConsentOverlay final : public QWidget
{
    Q_OBJECT

public:
    // Called with the user's answer.
    using Respond = std::function<void(bool accepted)>;

    RDPConsentOverlay(const RDPConsentRequest& request, Respond respond, QWidget* parent = nullptr);

    int remaining() const { return m_remaining; }
    // Recomputes the countdown (each tick of the timer).
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RDPConsentRequest m_request;
    Respond m_respond;
    int m_remaining = 0;
    QTimer m_timer;
    QLabel* m_countdown = nullptr;
    QPushButton* m_allow = nullptr;
};

} // namespace zarvo
