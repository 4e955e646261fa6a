#pragma once

#include "ZarvoClient/Core/CertificateOption.h"
#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/Core/PolicyState.h"
#include "ZarvoClient/Core/QKDActivity.h"
#include "ZarvoClient/Core/RDPConsentRequest.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Core/TransferConsentPrompt.h"
#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoClient/Core/TransferProgress.h"
#include "ZarvoClient/Core/VPNRuntimeStatus.h"
#include "ZarvoClient/Core/VPNSession.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// One struct per kind of event; the names are the event names used throughout the client.
namespace zarvo::AppEvents {

// The connection runtime's tunnel changed.
struct vpnStatus
{
    vpnStatus(
        VPNRuntimeStatus status = VPNRuntimeStatus::disconnected, bool abort = false, std::optional<QString> issue = {})
        : status(status)
        , abort(abort)
        , issue(std::move(issue))
    {
    }

    VPNRuntimeStatus status = VPNRuntimeStatus::disconnected;
    bool abort = false;
    std::optional<QString> issue; // what the window says happened, with the next step
};
// The connection runtime's session after a change.
struct vpnSession
{
    VPNSession session;
};
// Byte totals of the current session; the sample time in ms since 1970.
struct vpnTraffic
{
    qint64 totalUpload = 0;
    qint64 totalDownload = 0;
    qint64 timestampMs = 0;
};
// A record was appended to the notification log.
struct notification
{
    NotificationRecord record;
};
struct widgetEntriesChanged
{
    QString widgetID;
};
struct accountRemovedByServer
{
    QString email;
    QString company;
};
struct authResult
{
    QString provider;
    QString page;
    QList<CertificateOption> options;
};
// A pushed certificate and profile were stored for the active account.
struct newCertificate
{
    QString profile;
};
// The assistant policy now in force.
struct ossiaPolicy
{
    bool enabled = false;
    std::optional<QString> server;
    std::optional<QString> token;
};
// What to show while the launch auto-connect waits; absent clears it.
struct autoConnectWaiting
{
    std::optional<QString> text;
};
struct securityAlert
{
    SecurityFinding finding;
};
struct rdpConsentRequest
{
    RDPConsentRequest request;
};
struct peersUpdated
{
    QList<TransferPeer> peers;
};
struct transferAborted
{
    QString peer;
};
struct transferActive
{
    QString peer;
    QString filename;
    bool receiving = false;
};
struct transferConsentRequest
{
    TransferConsentPrompt request;
};
struct rdpSessionEnded
{
    QString reason;
};
// A two-factor enrolment image, Base64 PNG.
struct totpQR
{
    QString base64;
};
struct transferReceived
{
    QString filename;
    QString sender;
    QString path;
};
struct transferSent
{
    QString filename;
    QString peer;
};
struct transferProgress
{
    TransferProgress progress;
};
struct updateDownloadProgress
{
    double percent = 0;
};
struct qkdActivity
{
    QKDActivity activity = QKDActivity::idle;
};
// The start-up payload must be reloaded.
struct refreshAppVariables
{
};
// The server asked for the current page to be refreshed.
struct pageRefresh
{
};
struct authStarted
{
};
// The company policy in force changed; these are the rules it now mandates.
struct companyPolicyChanged
{
    PolicyRules rules;
};
// The pending consent request expired unanswered.
struct transferConsentExpired
{
};

} // namespace zarvo::AppEvents

namespace zarvo {

using AppEvent = std::variant<AppEvents::vpnStatus, AppEvents::vpnSession, AppEvents::vpnTraffic,
    AppEvents::notification, AppEvents::widgetEntriesChanged, AppEvents::accountRemovedByServer, AppEvents::authResult,
    AppEvents::newCertificate, AppEvents::ossiaPolicy, AppEvents::autoConnectWaiting, AppEvents::securityAlert,
    AppEvents::rdpConsentRequest, AppEvents::peersUpdated, AppEvents::transferAborted, AppEvents::transferActive,
    AppEvents::transferConsentRequest, AppEvents::rdpSessionEnded, AppEvents::totpQR, AppEvents::transferReceived,
    AppEvents::transferSent, AppEvents::transferProgress, AppEvents::updateDownloadProgress, AppEvents::qkdActivity,
    AppEvents::refreshAppVariables, AppEvents::pageRefresh, AppEvents::authStarted, AppEvents::companyPolicyChanged,
    AppEvents::transferConsentExpired>;

} // namespace zarvo
