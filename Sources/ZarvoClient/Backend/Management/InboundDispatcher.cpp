/*
 * Turns parsed server frames into changes to accounts, certificates, the tunnel and the UI, and
 * into replies. The constructor hooks two paths into the router: memberSteps(), which looks at
 * members whatever the frame's type, and one handler for each type. Both read the connected
 * account from the socket at the moment they run. Tunnel stops, removals and certificate installs
 * go to m_work, and those that need account or frame data carry copies. The destructor retires
 * these paths in a fixed order before it closes the socket.
 */
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/GatewayNames.h"
#include "ZarvoClient/Backend/Management/ReplyFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Management/TwoFactorImage.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/Clock.h"

#include <mutex>

namespace zarvo {

namespace {

const QString lockdownFallback = QStringLiteral("Company policy revoked this device's access.");

// Only JSON booleans count; the numbers 0 and 1 do not.
std::optional<bool> boolean(const QJsonObject& frame, const char* key)
{
    const QJsonValue value = frame.value(QLatin1String(key));
    // An absent member gives nullopt, which equals neither true nor false. A frame without
    // "profile_exists" therefore does not pass the == false test in memberSteps() and removes no
    // account.
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

QString nonEmptyString(const QJsonObject& frame, const char* key)
{
    // Absent, non-string and empty members all come back as an empty string, so callers need one
    // isEmpty() test.
    const QJsonValue value = frame.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

void refreshAppVariables()
{
    EventBus::shared().publish(AppEvents::refreshAppVariables {});
}

} // namespace

// Shared by this object and the answer callbacks given to the assistant. The callbacks hold it by
// shared_ptr, so it outlives the dispatcher, and a null socket tells them to drop the answer.
struct InboundDispatcher::ReplyTarget
{
    std::mutex lock;
    ServerSocket* socket = nullptr;
};

InboundDispatcher::InboundDispatcher(ServerSocket& socket, FrameRouter& router, ChannelNeighbours neighbours)
    : m_socket(socket)
    , m_neighbours(neighbours)
    , m_replyTarget(std::make_shared<ReplyTarget>())
    , m_removal(socket, neighbours.tunnel, m_retired)
    , m_push(socket, neighbours.tunnel, neighbours.gateways, m_retired)
{
    m_replyTarget->socket = &socket;
    // The handlers capture this, so the router must not route a frame after this object is
    // destroyed.
    router.setMemberSteps([this](const QJsonObject& frame) { return memberSteps(frame); });
    registerTypes(router);
}

InboundDispatcher::~InboundDispatcher()
{
    // Set before the drain, so that the removal and push helpers, which were given this flag, can
    // see it while queued jobs finish.
    m_retired = true;
    {
        // Waits for an answer being sent right now; later ones find a null socket.
        std::lock_guard guard(m_replyTarget->lock);
        m_replyTarget->socket = nullptr;
    }
    // Jobs use the tunnel and the helpers through this, so they must end while the members still
    // exist.
    m_work.drain();
    // No frame reaches this object once the socket is closed: a frame being handled ends first.
    m_socket.disconnect();
}

bool InboundDispatcher::memberSteps(const QJsonObject& frame)
{
    // The order matters: a missing profile ends the steps before revocation, certificates or agent
    // keys are looked at, and a revocation ends them before the last two. False is returned in
    // these two cases.
    const QString image = nonEmptyString(frame, "totp_qr_png_b64");
    if (!image.isEmpty())
        TwoFactorImage::receive(image);

    if (boolean(frame, "profile_exists") == false) {
        // Read now and copied into the job, because the socket may serve another account by the
        // time the job runs.
        const ServerSocket::Account account = m_socket.connectedAccount();
        // When begin() declines, no job is queued, but the frame still ends here.
        if (m_removal.begin())
            m_work.async([this, account] { m_removal.finish(account.email, account.companyName); });
        return false;
    }

    if (const std::optional<bool> revoked = boolean(frame, "revoked")) {
        revocation(*revoked);
        if (*revoked)
            return false;
    }

    if (boolean(frame, "cert_updated") == true)
        pushCertificate(frame);

    const QString agentKey = nonEmptyString(frame, "edr_keys");
    if (!agentKey.isEmpty()) {
        QString manager = nonEmptyString(frame, "manager_address");
        // Without an address in the frame, the agent is pointed at the host of the current socket
        // URL, or at an empty string when that URL has none.
        if (manager.isEmpty())
            manager = m_socket.serverHost().value_or(QString());
        m_neighbours.agent.applyEnrollment(agentKey, manager);
    }
    return true;
}

void InboundDispatcher::revocation(bool revoked)
{
    const ServerSocket::Account account = m_socket.connectedAccount();
    const std::optional<AccountRecord> record = Accounts::find(account.email, account.companyName);
    // Read before setRevoked() overwrites it. The old value limits notifications to real changes:
    // a repeated "revoked": true still stops the tunnel but notifies no second time. An account
    // with no record counts as not revoked.
    const bool wasRevoked = record && record->revoked == true;
    if (revoked)
        m_work.async([this] { m_neighbours.tunnel.stopAndWait(); });
    (void)Accounts::setRevoked(revoked, account.email, account.companyName);
    if (revoked && !wasRevoked)
        NotificationStore::shared().notify(
            QStringLiteral("warning"), QStringLiteral("VPN access revoked by TAVEX"), true);
    if (!revoked && wasRevoked)
        NotificationStore::shared().notify(
            QStringLiteral("success"), QStringLiteral("VPN access restored by TAVEX"), true);
    refreshAppVariables();
}

void InboundDispatcher::pushCertificate(const QJsonObject& frame)
{
    // accept() decides at once on the calling thread; the slow apply() runs on the work queue. A
    // push that is not accepted queues nothing.
    if (std::optional<CertificatePush::Push> push = m_push.accept(frame))
        m_work.async([this, push = std::move(*push)] { m_push.apply(push); });
}

void InboundDispatcher::registerTypes(FrameRouter& router)
{
    // For answers that do not depend on the request or on current state: the frame is built once,
    // at registration, and a copy is sent for each request.
    const auto reply
        = [this](const OrderedJson& frame) { return [this, frame](const QJsonObject&) { m_socket.send(frame); }; };
    router.registerHandler(QStringLiteral("new_cert"), [this](const QJsonObject& frame) {
        // A frame whose "cert_updated" is true was pushed by the member steps already.
        if (boolean(frame, "cert_updated") != true)
            pushCertificate(frame);
    });
    router.registerHandler(QStringLiteral("totp_qr"), [](const QJsonObject& frame) {
        const QJsonValue image = frame.value(QStringLiteral("b64"));
        // Only the type is checked here, so an empty string is published too, unlike the
        // "totp_qr_png_b64" member, which is skipped when empty.
        if (image.isString())
            EventBus::shared().publish(AppEvents::totpQR { image.toString() });
    });
    router.registerHandler(QStringLiteral("ossia_policy"), [this](const QJsonObject& frame) {
        const ServerSocket::Account account = m_socket.connectedAccount();
        m_neighbours.assistant.applyPolicy(frame, account.companyName, account.email);
    });
    router.registerHandler(QStringLiteral("ossia_tool_call"), [this](const QJsonObject& frame) {
        // Captures the shared target instead of this, since the answer may come after the
        // dispatcher is gone.
        m_neighbours.assistant.handleToolCall(frame, [target = m_replyTarget](const OrderedJson& answer) {
            std::lock_guard guard(target->lock);
            if (target->socket)
                target->socket->send(answer);
        });
    });
    router.registerHandler(QStringLiteral("gateways"), [this](const QJsonObject& frame) {
        const std::optional<QStringList> names = GatewayNames::fromJson(frame.value(QStringLiteral("gateways")));
        // A malformed list leaves the stored gateways as they are; an empty one replaces them.
        if (!names)
            return;
        const ServerSocket::Account account = m_socket.connectedAccount();
        GatewayNames::store(*names, account.email, account.companyName);
        refreshAppVariables();
    });
    router.registerHandler(QStringLiteral("edr_policy"), reply(ReplyFrames::endpointPolicyRefused()));
    router.registerHandler(QStringLiteral("maldb_update"), reply(ReplyFrames::malwareDatabaseRefused()));
    // Built for each request, unlike the fixed replies, because the monitor may start or stop
    // between two queries.
    router.registerHandler(QStringLiteral("edr_policy_query"), [this](const QJsonObject&) {
        m_socket.send(ReplyFrames::endpointPolicyState(m_neighbours.protection.monitorRunning()));
    });
    router.registerHandler(QStringLiteral("stats_query"), [this](const QJsonObject&) { sendStatistics(); });
    router.registerHandler(QStringLiteral("maldb_query"), reply(ReplyFrames::malwareDatabaseState()));
    router.registerHandler(
        QStringLiteral("reactive_lockdown_notice"), [this](const QJsonObject& frame) { lockdownNotice(frame); });
    router.registerHandler(QStringLiteral("page_refresh"),
        [](const QJsonObject&) { EventBus::shared().publish(AppEvents::pageRefresh {}); });
}

void InboundDispatcher::lockdownNotice(const QJsonObject& frame)
{
    const QJsonValue value = frame.value(QStringLiteral("message"));
    // The fallback covers a missing or non-string message; an empty string is shown as sent. The
    // notice is logged and shown, and the tunnel is left alone here.
    const QString message = value.isString() ? value.toString() : lockdownFallback;
    Log::client(QStringLiteral("REACTIVE LOCKDOWN pending: ") + message);
    NotificationStore::shared().notify(QStringLiteral("error"), message, true);
}

void InboundDispatcher::sendStatistics()
{
    // Counting starts now when nothing was stored yet.
    const ProtectionStats stats = m_neighbours.protection.storedStatistics().value_or(
        ProtectionStats { .total = 0, .since = Clock::nowUTCText(), .categories = {} });
    m_socket.send(m_neighbours.protection.statisticsReport(stats));
}

} // namespace zarvo
