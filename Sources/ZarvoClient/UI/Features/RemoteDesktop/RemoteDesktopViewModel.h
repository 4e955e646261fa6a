#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/RDPConsentRequest.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopServices.h"

#include <QObject>

#include <optional>

namespace zarvo {

// A remote-desktop request waiting for the user's answer, until it is answered or its session ends.
// Lives on the GUI thread.
class RemoteDesktopViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteDesktopViewModel)

    Q_PROPERTY(std::optional<RDPConsentRequest> pendingConsent READ pendingConsent NOTIFY pendingConsentChanged)

public:
    // `services` must outlive this.
    explicit RemoteDesktopViewModel(RemoteDesktopServices& services, QObject* parent = nullptr);

    const std::optional<RDPConsentRequest>& pendingConsent() const { return m_pendingConsent; }

    // Answers the pending request, once; nothing without one.
    void respondToConsent(bool accepted);
    // Applies the remote desktop's events; the others change nothing.
    void handle(const AppEvent& event);

signals:
    void pendingConsentChanged();

private:
    void setPendingConsent(const std::optional<RDPConsentRequest>& value);

    RemoteDesktopServices& m_services;
    std::optional<RDPConsentRequest> m_pendingConsent;
};

} // namespace zarvo
