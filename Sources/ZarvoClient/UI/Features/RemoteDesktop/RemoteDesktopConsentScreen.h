#pragma once

#include "ZarvoClient/UI/Features/RemoteDesktop/RDPConsentOverlay.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopViewModel.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace zarvo {

// The question whether another device may view this screen, over the whole root view while the view-model
// holds a request; the answer goes to the model, which clears the request. GUI thread only.
class RemoteDesktopConsentScreen final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteDesktopConsentScreen)

public:
    // The model and the host must outlive this; the overlay is the host's child.
    RemoteDesktopConsentScreen(RemoteDesktopViewModel& model, QWidget& host, QObject* parent = nullptr);

    RDPConsentOverlay* overlay() const { return m_overlay; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();

    RemoteDesktopViewModel& m_model;
    QWidget& m_host;
    QPointer<RDPConsentOverlay> m_overlay;
};

} // namespace zarvo
