#pragma once

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/RDPPeer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace zarvo {

class RemoteDesktopSessionModel;
class RemoteScreenView;

// The remote-desktop widget: who may request this screen, the policy and VPN notices, the colleagues' devices
// with a "Connect" menu each, the wait while the other person chooses what to share, and while a session runs the
// remote screen with "End session" (taking the pointer and keys to it where the other computer takes input).
class RemoteDesktopWidget final : public QWidget
{
    Q_OBJECT

public:
    // The model outlives the widget; this computer's setting is read once, here.
    explicit RemoteDesktopWidget(RemoteDesktopSessionModel& model, QWidget* parent = nullptr);

    // The VPN's state; only a connected tunnel counts.
    void setConnected(bool connected);
    void setScreenPermission(bool granted);
    // Takes the broker's current list, or none without the VPN.
    void loadPeers();
    // Chooses between the peer list and the session view again.
    void refresh();

    const QImage& frame() const { return m_frame; }

signals:
    void permissionSettingsRequested();

protected:
    // Each appearance tests the screen permission, then loads the peers.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* peerList();
    QWidget* peerRow(const RDPPeer& peer);
    // The bar over a session's screen or its wait: a dot, what goes on, and the button that ends the session.
    QPushButton* sessionHeader(QWidget* view, const QColor& colour, const QString& title, const char* titleName,
        const QString& action, const char* actionName);
    QWidget* shareChoiceView(const QString& peerName);
    QWidget* sessionView(bool takesInput);
    void takeFrame();

    RemoteDesktopSessionModel& m_model;
    std::optional<bool> m_allowsIncoming; // none until the settings are read
    QList<RDPPeer> m_peers;
    bool m_isLoading = false;
    bool m_connected = false;
    bool m_hasScreenPermission = true;
    QImage m_frame;
    QByteArray m_frameFile; // what m_frame was made from
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QPointer<RemoteScreenView> m_screen;
    EventBus::Subscription m_sessionEnds;
};

} // namespace zarvo
