#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zarvo {

class ConnectionSessionViewModel;
class ConnectionViewModel;
class IdentityViewModel;
class Banner;
class LiveTotals;
class PowerButton;

// The network page's main panel: the connection time, the power button, the account and gateway
// header, the auto-connect and connection-issue banners and, while connected, the totals.
class MainPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainPanel)

public:
    // Opens the settings pane a connection issue links to.
    using OpenSettings = std::function<void(const QString& url)>;

    MainPanel(ConnectionViewModel& connection, IdentityViewModel& identity, ConnectionSessionViewModel& session,
        OpenSettings openSettings, QWidget* parent = nullptr);

    PowerButton* powerButton() const { return m_power; }
    // Where the shown banners lie, in this panel's coordinates: overlays keep clear of them.
    QList<QRect> bannerAreas() const;

    static QString settingsActionLabel() { return QStringLiteral("Open Settings"); }

signals:
    void bannersChanged();

private:
    struct BannerInputs
    {
        QString text;
        std::optional<QString> settingsURL;
        bool operator==(const BannerInputs&) const = default;
    };

    void refresh();
    void refreshBanners();
    // The power button's word for what it shows.
    void toggle();

    ConnectionViewModel& m_connection;
    const IdentityViewModel& m_identity;
    OpenSettings m_openSettings;
    QLabel* m_duration;
    PowerButton* m_power;
    QLabel* m_blocked;
    QLabel* m_reconnecting;
    QVBoxLayout* m_autoConnectSlot;
    QVBoxLayout* m_issueSlot;
    LiveTotals* m_totals;
    std::optional<BannerInputs> m_autoConnectShown;
    std::optional<BannerInputs> m_issueShown;
};

} // namespace zarvo
