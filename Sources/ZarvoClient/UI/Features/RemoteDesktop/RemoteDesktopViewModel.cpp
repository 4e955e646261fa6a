#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopViewModel.h"

namespace zarvo {

RemoteDesktopViewModel::RemoteDesktopViewModel(RemoteDesktopServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

void RemoteDesktopViewModel::respondToConsent(bool accepted)
{
    if (!m_pendingConsent)
        return;
    m_services.respondToRemoteDesktopConsent(m_pendingConsent->id, accepted);
    setPendingConsent(std::nullopt);
}

void RemoteDesktopViewModel::handle(const AppEvent& event)
{
    if (const auto* request = std::get_if<AppEvents::rdpConsentRequest>(&event))
        setPendingConsent(request->request);
    else if (std::holds_alternative<AppEvents::rdpSessionEnded>(event))
        setPendingConsent(std::nullopt);
}

void RemoteDesktopViewModel::setPendingConsent(const std::optional<RDPConsentRequest>& value)
{
    if (m_pendingConsent == value)
        return;
    m_pendingConsent = value;
    emit pendingConsentChanged();
}

} // namespace zarvo
