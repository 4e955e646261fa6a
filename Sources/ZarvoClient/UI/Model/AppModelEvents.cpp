#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/UI/Model/AppModel.h"

namespace zarvo {

void AppModel::handle(const AppEvent& event)
{
    std::visit([this](const auto& payload) { apply(payload); }, event);
}

// The features' events.

void AppModel::apply(const AppEvents::vpnStatus& event)
{
    m_connection.apply(event);
}

void AppModel::apply(const AppEvents::vpnTraffic& event)
{
    m_connection.apply(event);
}

void AppModel::apply(const AppEvents::autoConnectWaiting& event)
{
    m_connection.apply(event);
}

void AppModel::apply(const AppEvents::totpQR& event)
{
    m_accounts.apply(event);
}

void AppModel::apply(const AppEvents::notification& event)
{
    m_notifications.apply(event);
}

void AppModel::apply(const AppEvents::accountRemovedByServer&)
{
    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
    m_accounts.clearTwoFactorPrompts();
    m_connection.clearConnectionIssue();
    loadStartupPayload();
    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
}

void AppModel::apply(const AppEvents::ossiaPolicy& event)
{
    update(m_ossiaEnabled, event.enabled, &AppModel::ossiaEnabledChanged);
    update(m_ossiaPolicyStamp,
        static_cast<qint64>(static_cast<quint64>(m_ossiaPolicyStamp) + 1), // wraps at the limit
        &AppModel::ossiaPolicyStampChanged);
    update(m_ossiaEverGranted, true, &AppModel::ossiaEverGrantedChanged);
}

void AppModel::apply(const AppEvents::securityAlert& event)
{
    QList<SecurityFinding> findings = m_securityFindings;
    findings.removeIf([&](const SecurityFinding& listed) { return listed.id == event.finding.id; });
    findings.prepend(event.finding);
    if (findings.size() > findingsLimit)
        findings.removeLast();
    update(m_securityFindings, findings, &AppModel::securityFindingsChanged);
}

void AppModel::apply(const AppEvents::rdpConsentRequest& event)
{
    update(m_pendingConsent, std::optional(event.request), &AppModel::pendingConsentChanged);
}

void AppModel::apply(const AppEvents::peersUpdated& event)
{
    update(m_transferPeers, event.peers, &AppModel::transferPeersChanged);
}

void AppModel::apply(const AppEvents::transferAborted& event)
{
    const auto consent = m_pendingTransferConsent;
    const auto send = m_pendingSend;
    if (consent)
        m_services.withdrawTransferConsent(consent->id);
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {}, &AppModel::pendingTransferConsentChanged);
    update(m_pendingSend, std::optional<PeerFile> {}, &AppModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {}, &AppModel::activeDirectTransferChanged);

    const QString peer = consent ? consent->sender : send ? send->peer : event.peer;
    const std::optional<QString> file = consent ? std::optional(consent->filename)
        : send                                  ? std::optional(send->filename)
                                                : std::nullopt;
    update(m_cancelledTransfer, std::optional(CancelledTransfer { peer, file }), &AppModel::cancelledTransferChanged);
    NotificationStore::shared().notify(QStringLiteral("warning"), peer + QStringLiteral(" cancelled the transfer."));
}

void AppModel::apply(const AppEvents::transferActive& event)
{
    update(m_pendingSend, std::optional<PeerFile> {}, &AppModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional(ActiveDirectTransfer { event.peer, event.filename, event.receiving }),
        &AppModel::activeDirectTransferChanged);
}

void AppModel::apply(const AppEvents::transferConsentRequest& event)
{
    update(m_pendingTransferConsent, std::optional(event.request), &AppModel::pendingTransferConsentChanged);
}

void AppModel::apply(const AppEvents::rdpSessionEnded&)
{
    update(m_pendingConsent, std::optional<RDPConsentRequest> {}, &AppModel::pendingConsentChanged);
}

void AppModel::apply(const AppEvents::transferReceived& event)
{
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {}, &AppModel::activeDirectTransferChanged);
    update(m_activeTransfer, std::optional<TransferProgress> {}, &AppModel::activeTransferChanged);
    update(m_completedTransfer, std::optional(CompletedTransfer { event.filename, event.sender, event.path }),
        &AppModel::completedTransferChanged);
}

void AppModel::apply(const AppEvents::transferSent& event)
{
    update(m_activeTransfer, std::optional<TransferProgress> {}, &AppModel::activeTransferChanged);
    update(m_pendingSend, std::optional<PeerFile> {}, &AppModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {}, &AppModel::activeDirectTransferChanged);
    update(m_sentTransfer, std::optional(PeerFile { event.peer, event.filename }), &AppModel::sentTransferChanged);
}

void AppModel::apply(const AppEvents::transferProgress& event)
{
    update(m_activeTransfer, std::optional(event.progress), &AppModel::activeTransferChanged);
}

void AppModel::apply(const AppEvents::qkdActivity& event)
{
    update(m_qkdActivity, event.activity, &AppModel::qkdActivityChanged);
    if (event.activity == QKDActivity::idle)
        update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {}, &AppModel::activeDirectTransferChanged);
}

void AppModel::apply(const AppEvents::refreshAppVariables&)
{
    loadStartupPayload();
}

void AppModel::apply(const AppEvents::pageRefresh&)
{
    runStartup();
}

void AppModel::apply(const AppEvents::transferConsentExpired&)
{
    if (!m_pendingTransferConsent)
        return;
    NotificationStore::shared().notify(QStringLiteral("warning"),
        QStringLiteral("Declined ") + m_pendingTransferConsent->filename
            + QStringLiteral(" — the request went unanswered."));
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {}, &AppModel::pendingTransferConsentChanged);
}

} // namespace zarvo
