#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopConsentScreen.h"

#include <QEvent>

namespace zarvo {

RemoteDesktopConsentScreen::RemoteDesktopConsentScreen(RemoteDesktopViewModel& model, QWidget& host, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_host(host)
{
    connect(&m_model, &RemoteDesktopViewModel::pendingConsentChanged, this, &RemoteDesktopConsentScreen::show);
    m_host.installEventFilter(this);
    show();
}

void RemoteDesktopConsentScreen::show()
{
    // A newer request replaces the card, so its countdown and its answer belong to that request. The answer
    // arrives from inside the card's own button, so the card goes later.
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    const auto& request = m_model.pendingConsent();
    if (!request)
        return;
    m_overlay = new RDPConsentOverlay(
        *request, [this](bool accepted) { m_model.respondToConsent(accepted); }, &m_host);
    m_overlay->setGeometry(m_host.rect());
    m_overlay->show();
    m_overlay->raise();
    m_overlay->setFocus(Qt::OtherFocusReason);
}

bool RemoteDesktopConsentScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_host && event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(m_host.rect());
    return QObject::eventFilter(watched, event);
}

} // namespace zarvo
