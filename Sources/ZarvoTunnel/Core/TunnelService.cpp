/*
 * Answers the tunnel's JSON requests and owns the single session that can run at a time, whoever
 * its user is. handle() picks the method by name; start() goes through the saved configuration,
 * the log and the profile, and only a session that started becomes m_session. From then on the
 * session's signals feed the status events, and finished() clears m_session. m_lastError keeps per
 * uid why a start or a session ended, for status replies when none runs. The user is taken from
 * PeerIdentity, not from the request.
 */
#include "ZarvoTunnel/Core/TunnelService.h"

#include "ZarvoFoundation/Shell.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/OpenVPNProfileFilter.h"
#include "ZarvoRootService/PathConfinement.h"
#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"
#include "ZarvoTunnel/Core/TLSGroupSupport.h"
#include "ZarvoTunnel/Core/TunnelSession.h"
#include "ZarvoTunnelKit/TunnelConfiguration.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"

#include <QJsonValue>

namespace zarvo {

namespace {

constexpr auto openvpnVersionLimit = std::chrono::seconds(5);

QJsonObject success(QJsonObject fields = {})
{
    fields.insert(QStringLiteral("ok"), true);
    return fields;
}

// The refusal's word, and what only this case can say (the engine's or the file system's words) as its detail.
QJsonObject failure(Refusal refusal, const QString& detail = {})
{
    QJsonObject reply { { QStringLiteral("ok"), false }, { QStringLiteral("error"), Refusals::word(refusal) } };
    if (!detail.isEmpty())
        reply.insert(QStringLiteral("detail"), detail);
    return reply;
}

} // namespace

TunnelService::TunnelService(UserDataRoots dataRoots, Paths paths, QObject* parent)
    : QObject(parent)
    , m_dataRoots(std::move(dataRoots))
    , m_paths(std::move(paths))
    , m_store(m_paths.stateDirectory)
{
}

TunnelService::~TunnelService()
{
    // Ends the session while this object's members still exist; left to the QObject parent, it
    // would be deleted after they are gone. Deleting null does nothing.
    delete m_session.data();
}

QJsonObject TunnelService::handle(const QJsonObject& request, const PeerIdentity& caller)
{
    const QString method = request.value(QStringLiteral("method")).toString();
    using namespace TunnelServiceProtocol;
    if (method == Method::load)
        return load(caller);
    if (method == Method::save)
        return save(request, caller);
    if (method == Method::remove)
        return remove(caller);
    if (method == Method::start)
        return start(request, caller);
    if (method == Method::stop)
        return stop(caller);
    // Subscribing is answered as a status here; TunnelServer lists the channel afterwards.
    if (method == Method::status || method == Method::subscribe)
        return statusReply(caller);
    if (method == Method::message)
        return message(request, caller);
    if (method == Method::readLog)
        return readLog(caller);
    if (method == Method::capability)
        return capability();
    return failure(Refusal::unknownMethod);
}

NEVPNStatus TunnelService::statusFor(uid_t uid) const
{
    // Another user's running tunnel does not show: the caller then sees disconnected with a stored
    // configuration and invalid without one.
    if (ownsRunningTunnel(uid))
        return m_session->status();
    return m_store.load(uid) ? NEVPNStatus::disconnected : NEVPNStatus::invalid;
}

void TunnelService::networkChanged(const QString& reason)
{
    if (m_session)
        m_session->networkChanged(reason);
}

void TunnelService::networkLost()
{
    if (m_session)
        m_session->networkLost();
}

QJsonObject TunnelService::statusReply(const PeerIdentity& caller) const
{
    QJsonObject reply { { QStringLiteral("status"), static_cast<int>(statusFor(caller.uid)) } };
    // A client that comes to a running tunnel (a relaunch) shows its totals from the start.
    if (ownsRunningTunnel(caller.uid)) {
        if (!m_session->reason().isEmpty())
            reply.insert(QStringLiteral("reason"), m_session->reason());
        const TunnelStatistics statistics = m_session->statistics();
        // QJsonValue holds signed 64-bit integers and has no unsigned form, hence the casts.
        reply.insert(QStringLiteral("bytesIn"), static_cast<qint64>(statistics.bytesIn));
        reply.insert(QStringLiteral("bytesOut"), static_cast<qint64>(statistics.bytesOut));
    }
    if (const QString error = m_lastError.value(caller.uid); !error.isEmpty()) {
        reply.insert(QStringLiteral("lastError"), error);
        // The stored error serves as the reason only without a session of the caller's, so it
        // cannot replace the live session's own.
        if (!ownsRunningTunnel(caller.uid))
            reply.insert(QStringLiteral("reason"), error);
    }
    return success(reply);
}

QJsonObject TunnelService::load(const PeerIdentity& caller) const
{
    QJsonObject reply = statusReply(caller);
    // With nothing saved the reply is still a success, just without this key.
    if (const auto saved = m_store.load(caller.uid))
        reply.insert(QStringLiteral("configuration"), saved->toJson());
    return reply;
}

QJsonObject TunnelService::save(const QJsonObject& request, const PeerIdentity& caller)
{
    const auto configuration = TunnelServiceProtocol::SavedConfiguration::fromJson(
        request.value(QStringLiteral("configuration")).toObject());
    if (!configuration)
        return failure(Refusal::tunnelConfigIncomplete);
    // Charged after parsing, so an incomplete configuration costs nothing, but before the store is
    // asked, so a save that changes nothing counts too.
    if (!m_savesPerUser.admit(caller.uid, PerUserRate::Clock::now()))
        return failure(Refusal::tooManyCalls);
    // Asked before saving, since afterwards the answer would be yes either way. Only a first save
    // changes the status, from invalid to disconnected when no tunnel runs; replacing a
    // configuration needs no event.
    const bool existed = m_store.load(caller.uid).has_value();
    if (!m_store.save(caller.uid, *configuration))
        return failure(Refusal::tunnelConfigNotStored);
    if (!existed)
        emit statusChanged(caller.uid, statusFor(caller.uid));
    return success();
}

QJsonObject TunnelService::remove(const PeerIdentity& caller)
{
    // The session may end inside stop() or later. If it has ended, the invalid status is sent
    // below; if not, the finished() handler sends it on finding nothing stored. Clearing the store
    // before stop() would send it twice when the session ends at once.
    if (ownsRunningTunnel(caller.uid))
        m_session->stop();
    m_store.remove(caller.uid);
    m_lastError.remove(caller.uid);
    if (!ownsRunningTunnel(caller.uid))
        emit statusChanged(caller.uid, NEVPNStatus::invalid);
    return success();
}

QJsonObject TunnelService::start(const QJsonObject& request, const PeerIdentity& caller)
{
    // One session serves the whole machine, so the refusal tells the owner that it already runs
    // and anyone else that it is in use.
    if (m_session) {
        return failure(m_session->owner() == caller.uid ? Refusal::alreadyRunning : Refusal::tunnelInUse);
    }
    const auto saved = m_store.load(caller.uid);
    if (!saved)
        return failure(Refusal::tunnelNotConfigured);
    const auto configuration = TunnelConfiguration::fromProviderConfiguration(saved->providerConfiguration);
    if (!configuration)
        return failure(Refusal::tunnelConfigUnusable);
    // Options without usable credentials are no error here: the start goes on with empty ones.
    const auto credentials
        = TunnelCredentials::fromStartOptions(request.value(QStringLiteral("options")).toObject().toVariantMap())
              .value_or(TunnelCredentials());

    auto log = TunnelLogFile::open(m_paths.stateDirectory, caller.uid);
    if (!log)
        return failure(Refusal::tunnelLogUnavailable, log.error().description());

    // Held by the unique_ptr until it has started, so each early return below deletes it and
    // m_session stays null.
    auto session = std::make_unique<TunnelSession>(caller.uid, std::move(*log), m_paths.runtimeDirectory);
    // From the first line on, also why a start is refused.
    connect(session.get(), &TunnelSession::logLine, this, &TunnelService::logLine);
    session->setOpenVPNProgram(m_paths.openvpnProgram);
    session->setOpenSSLModules(m_paths.openSSLModules);
    session->setLivenessWindow(m_livenessWindow);
    // For failures once the session exists: the error goes to the session, into m_lastError for
    // later status replies, and to the caller as detail. The refusals above leave m_lastError as
    // it was.
    const auto fail = [&](const TunnelEngineError& error) {
        session->refuse(error);
        m_lastError.insert(caller.uid, error.description());
        return failure(Refusal::startFailed, error.description());
    };
    // The path is the user's own text, so it has to lie in that user's data folder before anything
    // is opened; the read then also asks for a file of the same owner, within the size limit.
    const auto profilePath = confine(configuration->profilePath, caller.uid);
    if (!profilePath)
        return fail(TunnelEngineError {
            TunnelEngineError::Code::profileUnreadable, QStringLiteral("the path is outside your data folder") });
    const auto profile = NoFollowFile::readOwnedFile(*profilePath, caller.uid, OpenVPNProfileFilter::maxProfileBytes);
    if (!profile)
        return fail(TunnelEngineError { TunnelEngineError::Code::profileUnreadable, profile.error().description() });
    if (auto started = session->start(QString::fromUtf8(*profile), credentials.username, credentials.password);
        !started)
        return fail(started.error());

    m_lastError.remove(caller.uid);
    // Ownership passes from the unique_ptr to this object: the finished() handler or the
    // destructor deletes the session.
    m_session = session.release();
    m_session->setParent(this);
    connect(m_session, &TunnelSession::statusChanged, this, [this](uid_t owner, NEVPNStatus status) {
        emit statusChanged(owner, status, m_session ? m_session->reason() : QString());
    });
    connect(m_session, &TunnelSession::trafficCounted, this, &TunnelService::trafficCounted);
    connect(m_session, &TunnelSession::finished, this, [this] {
        // Gone at once, so the owner can start again right after the disconnected status.
        const uid_t owner = m_session->owner();
        // A status after the end still says why it ended, until the next start.
        if (!m_session->reason().isEmpty())
            m_lastError.insert(owner, m_session->reason());
        // Deferred because the session is still emitting finished() at this point.
        m_session->deleteLater();
        m_session = nullptr;
        if (!m_store.load(owner))
            emit statusChanged(owner, NEVPNStatus::invalid); // removed while it ran
    });
    // Sent by hand: the session's statusChanged was connected only after its start(), so a change
    // during it reached no one here.
    emit statusChanged(caller.uid, NEVPNStatus::connecting);
    return success();
}

QJsonObject TunnelService::stop(const PeerIdentity& caller)
{
    // Succeeds without a tunnel too, so stopping twice is no error, and another user's tunnel is
    // left running.
    if (ownsRunningTunnel(caller.uid))
        m_session->stop();
    return success();
}

QJsonObject TunnelService::message(const QJsonObject& request, const PeerIdentity& caller) const
{
    // Message and reply travel as base64 because JSON strings cannot carry arbitrary bytes:
    // "c3RhdGlzdGljcw==" arrives as "statistics".
    const QByteArray text = QByteArray::fromBase64(request.value(QStringLiteral("message")).toString().toLatin1());
    if (!ownsRunningTunnel(caller.uid) || m_session->status() != NEVPNStatus::connected)
        return failure(Refusal::tunnelNotConnected);
    QByteArray reply;
    if (text == "statistics")
        reply = m_session->statistics().toJson();
    else if (text == "interface")
        reply = m_session->interfaceName().toUtf8();
    // Any other message gets an empty answer.
    return success({ { QStringLiteral("reply"), QString::fromLatin1(reply.toBase64()) } });
}

// TunnelServer runs this on its reader threads, so it uses only the state directory's path and not
// m_session, m_store or m_lastError.
QJsonObject TunnelService::readLog(const PeerIdentity& caller) const
{
    // The caller's own log only: the uid is the socket's.
    const auto log = TunnelLogFile::newest(m_paths.stateDirectory, caller.uid);
    if (!log)
        return failure(Refusal::unreadable, log.error().description());
    return success({ { QStringLiteral("log"), QString::fromUtf8(*log) } });
}

QJsonObject TunnelService::capability()
{
    // Worked out at the first request and kept for this object's life, as it runs a program and
    // probes OpenSSL. A failed run is kept as well, with an empty version.
    if (!m_offer) {
        const auto version = Shell::run(m_paths.openvpnProgram, { QStringLiteral("--version") }, openvpnVersionLimit);
        // The module openvpn is handed at each start, under the same check.
        const auto module = m_paths.openSSLModules.isEmpty()
            ? std::nullopt
            : std::optional(OpenSSLProviderModule::openTrustedModule(m_paths.openSSLModules));
        // The outer optional is empty when no module folder is set, the inner result when the
        // module was not accepted. Both give an empty path, and the groups are then those of
        // OpenSSL's default provider alone.
        const QString modulePath = module && *module ? (*module)->loadPath() : QString();
        m_offer = TunnelServiceProtocol::OpenVPNOffer { version ? version->section(QLatin1Char('\n'), 0, 0) : QString(),
            TLSGroupSupport::groupsWithProvider(modulePath) };
    }
    return success(m_offer->toJson());
}

bool TunnelService::ownsRunningTunnel(uid_t uid) const
{
    return m_session && m_session->owner() == uid;
}

std::optional<QString> TunnelService::confine(const QString& path, uid_t uid) const
{
    const std::optional<QString> root = m_dataRoots.rootFor(uid);
    // A uid without a data folder has its path refused; there is no wider folder to fall back on.
    if (!root)
        return std::nullopt;
    return confinedPath(path, *root, uid);
}

} // namespace zarvo
