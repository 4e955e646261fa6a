#pragma once

#include "ZarvoClient/UI/Features/Settings/LatestAnswer.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCardServices.h"

#include <QList>

#include <QWidget>
#include <chrono>

class QTimer;
class QVBoxLayout;

namespace zarvo {

class EndpointAgentSection;
class ExpandableCard;
class SettingsPageState;

// The settings page's Permissions card: the permission audit's rows by group, the helper's install, a test
// banner, a manual re-check and the endpoint-agent section, kept current every 3 s while the card is on
// screen (folded or not).
class PermissionsCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PermissionsCard)

public:
    static constexpr std::chrono::milliseconds refreshInterval { 3000 };

    PermissionsCard(SettingsPageState& page, PermissionsCardServices services, QWidget* parent = nullptr);

    const QList<PermissionStatus>& permissions() const { return m_permissions; }
    EndpointAgentSection& agentSection() const { return *m_agent; }
    ExpandableCard& card() const { return *m_card; }

    // What is missing, in one line.
    static QString subtitle(const QList<PermissionStatus>& permissions, const SecurityAgentStatus& agent);

    // One round of the audit and the agent reload; a periodic round skips what is still in flight.
    void refresh(LatestAnswer::Origin origin);
    void sendTestNotification();
    void installHelper();
    // Opens the card and enables the tunnel service again, as its link on the network page asks.
    void enableTunnelService();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void audit(LatestAnswer::Origin origin);
    void rebuildRows();
    void updateSubtitle();
    QWidget* row(const PermissionStatus& permission);

    SettingsPageState& m_page;
    PermissionsCardServices m_services;
    QList<PermissionStatus> m_permissions;
    LatestAnswer m_audits;
    bool m_installingHelper = false;
    bool m_enablingTunnelService = false;
    // Whether the helper's files were on disk when the rows were drawn.
    bool m_helperInstalledShown = false;
    QTimer* m_timer;
    ExpandableCard* m_card;
    QVBoxLayout* m_grantedRows;
    QVBoxLayout* m_helperRows;
    EndpointAgentSection* m_agent;
};

} // namespace zarvo
