/*
 * Takes an update from feed manifest to running program: a check compares the offered version with
 * the built-in one, and an install fetches the package, then its signature, checks digest and
 * version, and passes the file to the helper. Each step starts the next from a callback, and a
 * failure in the chain ends in failInstall(). Network callbacks, status changes and preference
 * writes stay on the object's own thread, while slow work runs on m_workers and posts its result
 * back. After a successful hand-off the version watch, not the helper's answer, leads to
 * relaunchRequested(). A package replaced by somebody else joins the same path through
 * programReplaced().
 */
#include "ZarvoClient/Backend/Update/UpdateController.h"

#include "ZarvoFoundation/Shell.h"

#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Backend/Management/PreregistrationKey.h"
#include "ZarvoClient/Backend/Update/UpdateFeed.h"
#include "ZarvoClient/Backend/Update/UpdateVersion.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/TransientNetwork.h"
#include "ZarvoClient/Security/Protection/ContentDigest.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"
#include "ZarvoFoundation/PathComponent.h"
#include "ZarvoFoundation/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>

namespace zarvo {

namespace {

// Qt applies a transfer timeout to silence, not to total time: the request is aborted when no
// bytes move for 20 seconds, so a slow but steady reply may take longer.
constexpr int feedTimeLimitMs = 20'000;
// Both periods are multiplied by m_secondLength. At its default of 1000 ms the first check comes
// after 60,000 ms and the later ones every 21,600,000 ms, which is six hours.
constexpr int firstCheckDelaySeconds = 60;
constexpr int checkPeriodSeconds = 21'600;

// These keys outlive the process: what one run stores is there for the run that follows the
// restart, so renaming one loses the value across an update.
const QString lastRunVersionKey = QStringLiteral("app.lastRunVersion");
const QString reconnectAfterUpdateKey = QStringLiteral("vpn.reconnectAfterUpdate");
const QString defaultRefusalMessage = QStringLiteral("No update is available for this computer.");
const QString invalidAddressText = QStringLiteral("The update address is not valid.");
const QString unverifiedText = QStringLiteral("The downloaded update could not be verified.");

// None means that no HTTP response arrived at all, as after a failed connection or a timeout
// before the headers. Callers use this to tell a network failure from a server's answer.
std::optional<int> httpStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// An address the updater may fetch: parses, has a host, and is https (http only in development set-ups).
std::optional<QUrl> permittedAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || !UpdateFeed::isPermittedScheme(url, NetworkSecurity::plainTransportAllowed()))
        return std::nullopt;
    return url;
}

// Package and signature share one base name and are dropped together, so that a signature cannot
// stay behind beside a different package. A file that does not exist is no problem, since the
// results are ignored.
void removePackage(const QString& packagePath)
{
    QFile::remove(packagePath);
    QFile::remove(packagePath + QStringLiteral(".sig"));
}

// Sorts a finished feed request into a manifest or one kind of error. The order matters: the size
// flag first, then a missing status, then success, and last a refusal body with a known reason.
std::expected<UpdateManifest, UpdateError> readFeedReply(QNetworkReply* reply, bool tooLarge)
{
    // Must come first: an aborted reply may already carry a 200 status and part of the body, and
    // would otherwise be reported as broken JSON.
    if (tooLarge)
        return std::unexpected(UpdateError {
            UpdateError::Code::unreadableManifest, QStringLiteral("The update manifest is larger than 1 MiB.") });
    const std::optional<int> status = httpStatus(reply);
    if (!status) {
        if (reply->error() != QNetworkReply::NoError)
            return std::unexpected(UpdateError { UpdateError::Code::transport, reply->errorString() });
        return std::unexpected(UpdateError { UpdateError::Code::unreachable, {} });
    }
    // Read before the status is judged because a refusal explains itself in its body too.
    const QByteArray body = reply->readAll();
    if (isSuccess(*status)) {
        auto manifest = UpdateManifest::fromJson(body);
        if (!manifest)
            return std::unexpected(
                UpdateError { UpdateError::Code::unreadableManifest, manifest.error().description() });
        return *manifest;
    }
    const std::optional<UnavailableBody> refusal = UnavailableBody::fromJson(body);
    const auto reason
        = refusal && refusal->reason ? updateUnavailableReasonFromRawValue(*refusal->reason) : std::nullopt;
    // A body that does not parse, has no reason, or names a reason this client does not know is
    // reported by its status alone, for example "HTTP 503".
    if (!reason)
        return std::unexpected(
            UpdateError { UpdateError::Code::server, QStringLiteral("HTTP ") + QString::number(*status) });
    // The second branch is reached only when the error text is present and not empty, so
    // dereferencing it is valid there.
    const QString message = refusal->error.value_or(QString()).isEmpty() ? defaultRefusalMessage : *refusal->error;
    Log::client(QStringLiteral("Update check: ") + *refusal->reason + QStringLiteral(" \u2014 ") + message);
    return std::unexpected(UpdateError { UpdateError::Code::unavailable, message, *reason });
}

} // namespace

UpdateController& UpdateController::shared()
{
    return InstalledInstance<UpdateController>::get();
}

// Members are initialised in the order of their declaration, and m_installation is declared before
// both watches. They must be given the member, because the parameter has already been moved from.
UpdateController::UpdateController(Services services, Installation installation, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_installation(std::move(installation))
    , m_installedVersion(m_installation)
    , m_programWatch(m_installation.program, m_installation.runningProgram)
    , m_network(new TransientNetwork(this))
{
    // Lets UpdateStatus travel inside a QVariant and through queued connections, which look the
    // type up at run time.
    qRegisterMetaType<UpdateStatus>();
    connect(&m_installedVersion, &InstalledVersionWatch::installed, this, &UpdateController::finishInstalledUpdate);
    connect(&m_programWatch, &ProgramReplacementWatch::replaced, this, &UpdateController::programReplaced);
}

// Starts the watch and reads the installed package version on the worker. The captured copy of the
// installation keeps the worker away from members that belong to this object's thread.
void UpdateController::watchInstalledProgram()
{
    m_programWatch.start();
    // An upgrade is a package version other than the one installed now, which may not be the version this
    // program was built as.
    m_workers.async([this, installation = m_installation] {
        const std::optional<QString> installed = InstalledVersionWatch::installedVersion(installation);
        QMetaObject::invokeMethod(
            this, [this, installed] { m_launchedVersion = installed.value_or(AppConstants::appVersion()); },
            Qt::QueuedConnection);
    });
}

// Handles a replaced program file, whoever replaced it. For a foreign upgrade it records the
// tunnel state, tells the user, and then waits for a package version other than m_launchedVersion,
// since a replaced file alone does not mean that the package is fully installed.
void UpdateController::programReplaced()
{
    // Set before the early return, so that isReplacingProgram() holds for this client's own update
    // as well. Nothing in this class clears it again, as a restart is expected to follow.
    m_programReplaced = true;
    // This client's own update waits for its version already, and recorded the tunnel to restore.
    if (m_status.kind == UpdateStatus::Kind::installing || m_status.kind == UpdateStatus::Kind::readyToRelaunch)
        return;
    Log::client(QStringLiteral("Update: the installed program was replaced; restarting into it once its package is "
                               "installed"));
    // The service may be left unbound, and calling an empty std::function throws, hence the test
    // before the call.
    const bool tunnelUp = m_services.tunnelIsUp && m_services.tunnelIsUp();
    Preferences::setValue(reconnectAfterUpdateKey, tunnelUp);
    // Said at once: the tunnel service restarts with the package, so the connection drops before the client does.
    m_services.notifier.notify(Severity::info,
        QStringLiteral("A new version of Zarvo Client is being installed on this computer. Zarvo closes and reopens "
                       "to run it once the installation finishes")
            + (tunnelUp ? QStringLiteral(", and connects the VPN again.") : QStringLiteral(".")),
        true);
    // Behind the read of the version installed at launch, which runs on the same queue.
    m_workers.async([this] {
        // The job does no work itself. The queue is serial and events posted to one object arrive
        // in order, so m_launchedVersion is already stored when this lambda reads it.
        QMetaObject::invokeMethod(
            this, [this] { m_installedVersion.watchForOtherThan(m_launchedVersion); }, Qt::QueuedConnection);
    });
}

UpdateController::~UpdateController() = default;

// The one place that changes m_status. An equal status is dropped, so listeners hear only of real
// changes.
void UpdateController::setStatus(const UpdateStatus& status)
{
    if (m_status == status)
        return;
    m_status = status;
    // An atomic mirror of the status, because isReplacingProgram() may be asked from any thread
    // and m_status may not. It is updated before the signal so that slots see both in agreement.
    m_installing = status.kind == UpdateStatus::Kind::installing || status.kind == UpdateStatus::Kind::readyToRelaunch;
    emit statusChanged(m_status);
}

void UpdateController::setLatest(const UpdateManifest& manifest)
{
    m_latest = manifest;
    emit latestChanged();
}

// The version is stored before the notice goes out, so a given change is announced once. With no
// stored version, as on a first run, the current one is recorded silently; with 2.3.0 stored and
// 2.4.0 running, the user is told of the update.
void UpdateController::reportVersionChangeOnLaunch()
{
    const QString current = AppConstants::appVersion();
    const QString previous = Preferences::value(lastRunVersionKey).toString();
    if (previous == current)
        return;
    Preferences::setValue(lastRunVersionKey, current);
    if (previous.isEmpty())
        return;
    Log::client(QStringLiteral("Version changed since the last run: ") + previous + QStringLiteral(" -> ") + current);
    m_services.notifier.notify(Severity::success, QStringLiteral("Zarvo Client updated to ") + current + u'.', true);
}

void UpdateController::scheduleBackgroundChecks()
{
    // Deleting the old timer first keeps repeated calls from stacking up checks. QPointer turns
    // null with its timer, and deleting null does nothing, so the first call needs no special
    // case.
    auto arm = [this](QPointer<QTimer>& slot, int seconds, bool repeating) {
        delete slot.data();
        auto* timer = new QTimer(this);
        timer->setSingleShot(!repeating);
        timer->setInterval(m_secondLength * seconds);
        connect(timer, &QTimer::timeout, this, &UpdateController::checkInBackground);
        timer->start();
        slot = timer;
    };
    arm(m_firstCheckTimer, firstCheckDelaySeconds, false);
    arm(m_backgroundTimer, checkPeriodSeconds, true);
}

// Leaves the status alone while the request runs, so a scheduled check does not show as
// "checking". A check skipped by preference or by work in progress still emits checkFinished(), so
// that whoever waits for the signal is released.
void UpdateController::checkInBackground()
{
    const bool busy = m_status.kind == UpdateStatus::Kind::checking || m_status.kind == UpdateStatus::Kind::downloading
        || m_status.kind == UpdateStatus::Kind::installing;
    if (!Files::readBoolPreference(AppPaths::autoUpdateFile(), true) || busy) {
        emit checkFinished();
        return;
    }
    fetchManifest([this](const auto& result) { finishBackgroundCheck(result); });
}

// An error or a version that is not newer changes neither the status nor m_latest. The user is
// disturbed only by an offer, and a mandatory one is announced but not installed from here.
void UpdateController::finishBackgroundCheck(const std::expected<UpdateManifest, UpdateError>& result)
{
    if (result && UpdateVersion::isNewer(result->version, AppConstants::appVersion())) {
        setLatest(*result);
        setStatus(UpdateStatus::available(result->version, result->mandatory));
        const Notifier::UserInfo info { { QStringLiteral("action"), QStringLiteral("open-updates") } };
        if (result->mandatory)
            m_services.notifier.notify(Severity::warning,
                QStringLiteral("Zarvo Client ") + result->version
                    + QStringLiteral(" is required by your administrator. Open Settings ▸ About to install it."),
                true, info);
        else
            m_services.notifier.notify(Severity::info,
                QStringLiteral("Zarvo Client ") + result->version + QStringLiteral(" is available."), true, info);
    }
    emit checkFinished();
}

// The "checking" status also makes checkInBackground() skip its turn while this request is under
// way.
void UpdateController::checkForUpdates()
{
    setStatus(UpdateStatus::of(UpdateStatus::Kind::checking));
    fetchManifest([this](const auto& result) { finishManualCheck(result); });
}

// Turns every result into a status and a notice. Unlike the background path it stores the manifest
// even when it is not newer, so latest() then holds what the feed last answered.
void UpdateController::finishManualCheck(const std::expected<UpdateManifest, UpdateError>& result)
{
    if (!result) {
        const UpdateError& error = result.error();
        // A server that has published nothing counts as "up to date" rather than as a failure.
        if (error.code == UpdateError::Code::unavailable && error.reason == UpdateUnavailableReason::notPublished) {
            setStatus(UpdateStatus::of(UpdateStatus::Kind::upToDate));
            m_services.notifier.notify(Severity::info, QStringLiteral("No update is available."), false);
        } else if (error.code == UpdateError::Code::unavailable
            && error.reason == UpdateUnavailableReason::unsupportedOS) {
            // Here the server's own text, or the default when it sent none, is shown, because it
            // concerns this computer. The other refusals below get a fixed sentence, and their
            // details are only in the log.
            setStatus(UpdateStatus::failed(error.detail));
            m_services.notifier.notify(Severity::warning, error.detail, true);
        } else if (error.code == UpdateError::Code::unavailable) {
            setStatus(UpdateStatus::failed(QStringLiteral("The update server is temporarily unavailable.")));
            m_services.notifier.notify(Severity::warning,
                QStringLiteral("Could not check for updates: the update server is temporarily unavailable."), false);
        } else {
            setStatus(UpdateStatus::failed(error.description()));
            m_services.notifier.notify(
                Severity::warning, QStringLiteral("Could not check for updates: ") + error.description(), false);
        }
        emit checkFinished();
        return;
    }
    const UpdateManifest manifest = *result;
    setLatest(manifest);
    if (!UpdateVersion::isNewer(manifest.version, AppConstants::appVersion())) {
        setStatus(UpdateStatus::of(UpdateStatus::Kind::upToDate));
        m_services.notifier.notify(Severity::success, QStringLiteral("Zarvo Client is up to date."), false);
        emit checkFinished();
        return;
    }
    setStatus(UpdateStatus::available(manifest.version, manifest.mandatory));
    if (!manifest.mandatory) {
        m_services.notifier.notify(Severity::info,
            QStringLiteral("Zarvo Client ") + manifest.version + QStringLiteral(" is available. You have ")
                + AppConstants::appVersion() + u'.',
            true);
        emit checkFinished();
        return;
    }
    m_services.notifier.notify(Severity::warning,
        QStringLiteral("A required update to Zarvo Client ") + manifest.version + QStringLiteral(" is available."),
        true);
    // Emitted before install() so that the check is over for its listeners before the installation
    // reports its own status and installFinished().
    emit checkFinished();
    install(manifest);
}

// Sends one request and passes its parsed result to the callback. Nothing here touches the status,
// which is left to the manual or background finisher.
void UpdateController::fetchManifest(std::function<void(std::expected<UpdateManifest, UpdateError>)> done)
{
    const QUrl url(UpdateFeed::address(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || !UpdateFeed::isPermittedScheme(url, NetworkSecurity::plainTransportAllowed())) {
        // Deferred to the event loop so that the callback runs after this function has returned,
        // just as it does for a real request.
        QTimer::singleShot(0, this, [done] { done(std::unexpected(UpdateError { UpdateError::Code::badFeed, {} })); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(feedTimeLimitMs);
    // The key header must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setSslConfiguration(NetworkSecurity::sslConfiguration());
    // The key and the device id are each sent only when there is one; an empty value leaves the
    // header out altogether.
    const QString key = PreregistrationKey::value();
    if (!key.isEmpty())
        request.setRawHeader("auth-token", key.toUtf8());
    request.setRawHeader("clientOS", (QStringLiteral("macOS ") + QSysInfo::prettyProductName()).toUtf8());
    request.setRawHeader("clientVersion", AppConstants::appVersion().toUtf8());
    const QString deviceID = m_services.deviceID ? m_services.deviceID() : QString();
    if (!deviceID.isEmpty())
        request.setRawHeader("deviceId", deviceID.toUtf8());

    QNetworkReply* reply = m_network->get(request);
    // Shared by the two handlers below: the progress handler sets it and the finished handler
    // reads it to tell an oversized reply from an ordinary network error.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > manifestLimit) {
            *tooLarge = true;
            // Aborting makes the reply emit finished(), so the flag has to be set by then. The
            // count is cumulative: 1,048,576 bytes are accepted and 1,048,577 are not.
            reply->abort();
        }
    });
    // With this object as context the handler is disconnected when the updater is destroyed. The
    // reply is deleted later, not at once, because it is still emitting the signal.
    connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, done] {
        reply->deleteLater();
        done(readFeedReply(reply, *tooLarge));
    });
}

// Checks the manifest's fields before anything is fetched and then starts the chain. The version
// must be acceptable as a path component because it becomes part of a file name: 2.4.0 gives
// ZarvoClient-2.4.0.deb.
void UpdateController::install(const UpdateManifest& manifest)
{
    const std::optional<QUrl> url = permittedAddress(manifest.downloadURL);
    if (!url || !PathComponent::isSafe(manifest.version)) {
        failInstall(invalidAddressText);
        return;
    }
    setStatus(UpdateStatus::of(UpdateStatus::Kind::downloading));
    // Without a digest nothing vouches for the download before the helper sees it.
    if (manifest.checksum.value_or(QString()).isEmpty()) {
        // Refusing here is also what allows verify() to dereference the checksum without testing
        // it again.
        failInstall(unverifiedText);
        return;
    }
    const QString packagePath
        = QDir(AppPaths::run()).filePath(QStringLiteral("ZarvoClient-") + manifest.version + QStringLiteral(".deb"));
    // The folder must exist before the download opens a file in it. Leftovers of an earlier
    // attempt at the same version are removed next, so an old signature cannot sit beside the new
    // package.
    Files::makePrivateDirectory(AppPaths::run());
    removePackage(packagePath);
    download(*url, packagePath, [this, manifest, packagePath](std::optional<QString> failure) {
        if (failure) {
            failInstall(*failure);
            return;
        }
        downloadSignature(manifest, packagePath);
    });
}

// Fetches the signature to the package's path plus ".sig", where the two are handled as a pair. It
// is not examined here; any failure discards the package too, as it is of no use alone.
void UpdateController::downloadSignature(const UpdateManifest& manifest, const QString& packagePath)
{
    const std::optional<QUrl> url = permittedAddress(manifest.downloadURL + QStringLiteral(".sig"));
    if (!url) {
        removePackage(packagePath);
        failInstall(invalidAddressText);
        return;
    }
    download(*url, packagePath + QStringLiteral(".sig"), [this, manifest, packagePath](std::optional<QString> failure) {
        if (failure) {
            removePackage(packagePath);
            failInstall(*failure);
            return;
        }
        verify(manifest, packagePath);
    });
}

// Streams the body to disk in chunks instead of holding a package of up to 1 GiB in memory. The
// callback receives none on success, and it runs from the event loop even when the file cannot be
// opened.
void UpdateController::download(const QUrl& url, const QString& path, std::function<void(std::optional<QString>)> done)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setSslConfiguration(NetworkSecurity::sslConfiguration());
    QNetworkReply* reply = m_network->get(request);
    // Written under a temporary name and renamed into place only when whole.
    auto* file = new QSaveFile(path, reply);
    const QString couldNot = QStringLiteral("The update could not be downloaded: ");
    if (!file->open(QIODevice::WriteOnly)) {
        const QString failure = couldNot + file->errorString();
        // The finished handler is not connected yet, so this abort cannot call the callback a
        // second time.
        reply->abort();
        reply->deleteLater();
        QTimer::singleShot(0, this, [done, failure] { done(failure); });
        return;
    }
    // Holds the first cause of failure on our side. It is shared because the read handler fills it
    // and the finished handler reports it.
    auto writeFailure = std::make_shared<std::optional<QString>>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeFailure, couldNot] {
        const QByteArray chunk = reply->readAll();
        // Checked before writing, with the bytes already in the file counted in, so exactly
        // 1,073,741,824 bytes still pass and one more does not.
        if (file->size() + chunk.size() > packageLimit)
            *writeFailure = couldNot + QStringLiteral("the package is larger than 1 GiB.");
        else if (file->write(chunk) != chunk.size())
            *writeFailure = couldNot + file->errorString();
        if (*writeFailure)
            reply->abort();
    });
    // Our own write failure goes first, since the abort it caused would otherwise be reported as a
    // cancelled operation. Returning before commit() leaves nothing at the target path: the file
    // belongs to the reply, and deleting it uncommitted discards the temporary copy.
    connect(reply, &QNetworkReply::finished, this, [reply, file, writeFailure, done, couldNot] {
        reply->deleteLater();
        if (*writeFailure)
            return done(*writeFailure);
        const std::optional<int> status = httpStatus(reply);
        const bool redirect = status && *status >= 300 && *status <= 399;
        // A refused redirect (to plain http, say) is the network's failure, not the server's answer.
        if (status && !isSuccess(*status) && !(redirect && reply->error() != QNetworkReply::NoError))
            return done(QStringLiteral("The update could not be downloaded (HTTP ") + QString::number(*status)
                + QStringLiteral(")."));
        if (reply->error() != QNetworkReply::NoError)
            return done(couldNot + reply->errorString());
        // Takes what is still buffered after the last readyRead. A failed write needs no test of
        // its own, because QSaveFile::commit() returns false after any write error.
        file->write(reply->readAll());
        if (!file->commit())
            return done(couldNot + file->errorString());
        done(std::nullopt);
    });
}

// Hashing and reading the package can take long, so both run on the worker, and the verdict is
// reached back on this object's thread. The helper is not called unless digest and version both
// match.
void UpdateController::verify(const UpdateManifest& manifest, const QString& packagePath)
{
    m_workers.async([this, manifest, packagePath] {
        const std::optional<QString> digest = sha256(packagePath);
        const std::optional<QString> version = packageVersion(packagePath);
        QMetaObject::invokeMethod(
            this,
            [this, manifest, packagePath, digest, version] {
                // Case is ignored because sha256() yields lower case while a manifest may spell
                // the same digest in capitals.
                if (!digest || digest->compare(*manifest.checksum, Qt::CaseInsensitive) != 0) {
                    removePackage(packagePath);
                    failInstall(
                        digest ? QStringLiteral("The downloaded update did not match its checksum.") : unverifiedText);
                    return;
                }
                // The feed offered this version; the package must be it, not an older one of ours.
                if (version != manifest.version) {
                    removePackage(packagePath);
                    failInstall(QStringLiteral("The downloaded update is version ")
                        + version.value_or(QStringLiteral("(unreadable)")) + QStringLiteral(", not the offered ")
                        + manifest.version + QStringLiteral(", so it was refused. Check for updates again later."));
                    return;
                }
                handOff(manifest, packagePath);
            },
            Qt::QueuedConnection);
    });
}

// Entering "installing" makes isReplacingProgram() true before the helper is called, so other
// parts can expect the services to restart.
void UpdateController::handOff(const UpdateManifest& manifest, const QString& packagePath)
{
    setStatus(UpdateStatus::of(UpdateStatus::Kind::installing));
    const bool tunnelUp = m_services.tunnelIsUp && m_services.tunnelIsUp();
    // Written in both cases: a false here also clears a true left by an earlier attempt.
    Preferences::setValue(reconnectAfterUpdateKey, tunnelUp);
    if (Preferences::value(reconnectAfterUpdateKey).toBool())
        Log::client(QStringLiteral("Update: the tunnel is up; it will be restored after the restart"));
    // The function is copied into the job on this thread, so the worker never reads m_services.
    // The call blocks until the helper answers, which is why it may not run here.
    m_workers.async([this, manifest, packagePath, installPackage = m_services.installPackage] {
        const auto result = installPackage
            ? installPackage(packagePath)
            : std::expected<QString, HelperError>(std::unexpected(HelperError::notInstalled()));
        QMetaObject::invokeMethod(
            this, [this, manifest, packagePath, result] { finishHandOff(manifest, packagePath, result); },
            Qt::QueuedConnection);
    });
}

// Ends the hand-off in one of three ways: accepted, where the package goes and the version watch
// takes over; refused, where the package goes and the reason is shown; or helper unavailable,
// where the package is kept for the user to open.
void UpdateController::finishHandOff(
    const UpdateManifest& manifest, const QString& packagePath, const std::expected<QString, HelperError>& result)
{
    if (result) {
        // The helper answers once it holds a checked copy of its own; this one is no longer needed.
        removePackage(packagePath);
        Log::client(QStringLiteral("Update ") + manifest.version
            + QStringLiteral(" handed to the helper; the app will close and reopen"));
        // The status stays "installing" until the package database records the new version.
        m_installedVersion.watchFor(manifest.version);
        emit installFinished();
        return;
    }
    if (!isHelperUnavailable(result.error())) {
        removePackage(packagePath);
        failInstall(explain(result.error()));
        return;
    }
    // No restart follows from this attempt, so the request to restore the tunnel is withdrawn.
    Preferences::setValue(reconnectAfterUpdateKey, false);
    Log::error(QStringLiteral("The helper is unavailable; leaving ") + QFileInfo(packagePath).fileName()
        + QStringLiteral(" for a manual install"));
    if (m_services.reveal)
        m_services.reveal(packagePath);
    failInstall(QStringLiteral(
        "The background service is not running, so Zarvo could not apply the update itself. The update has been "
        "downloaded and revealed in the file manager — open it to install it, which will also repair the background "
        "service."));
}

// Reached for this client's own update and for a foreign upgrade alike, once the watch sees the
// package version. The status is set before relaunchRequested(), so the receiver already finds
// readyToRelaunch.
void UpdateController::finishInstalledUpdate(const QString& version)
{
    Log::client(QStringLiteral("Update ") + version + QStringLiteral(" is installed; restarting into it"));
    setStatus(UpdateStatus { UpdateStatus::Kind::readyToRelaunch, version, false, 1, {} });
    m_services.notifier.notify(Severity::info,
        QStringLiteral("Zarvo Client ") + version
            + QStringLiteral(" is installed. Zarvo is closing and reopening to run it."),
        true);
    emit relaunchRequested(m_installation.program);
}

bool UpdateController::startInstalledProgram(const QString& program)
{
    return Shell::launch(program, {}).has_value();
}

// The common end of a failed installation. The status is set first, so a listener to
// installFinished() can read the outcome from status().
void UpdateController::failInstall(const QString& message)
{
    setStatus(UpdateStatus::failed(message));
    emit installFinished();
}

// Asks dpkg-deb for the control field without installing anything. The output ends in a newline,
// and verify() compares exactly, so "2.4.0" would not match untrimmed. A failed run, an empty
// field or 30 seconds without an end gives none, which verify() refuses.
std::optional<QString> UpdateController::packageVersion(const QString& path)
{
    const auto field = Shell::run(QStringLiteral("/usr/bin/dpkg-deb"),
        { QStringLiteral("--field"), path, QStringLiteral("Version") }, std::chrono::seconds(30));
    if (!field || field->trimmed().isEmpty())
        return std::nullopt;
    return field->trimmed();
}

std::optional<QString> UpdateController::sha256(const QString& path)
{
    // A failing read leaves the package unverified.
    return ContentDigest::ofFile(path);
}

// Decides whether finishHandOff() keeps the package for a manual install. Any error other than a
// refusal counts as unavailable, and so do the refusals that say the helper could not be reached
// or did not answer in time; the rest are its verdict on the package or the user.
bool UpdateController::isHelperUnavailable(const HelperError& error)
{
    if (error.kind() != HelperError::Kind::refused)
        return true;
    const std::optional<Refusal> refusal = error.refusal();
    // An error without a refusal code compares unequal to each of these, so the result is false.
    return refusal == Refusal::helperNotInstalled || refusal == Refusal::helperNotRunning
        || refusal == Refusal::helperPermissionDenied || refusal == Refusal::helperTimeout;
}

// The refusal in an update's words; the others read as the helper's table has them.
QString UpdateController::explain(const HelperError& error)
{
    // Prepared up front because it serves both an error without a code and the codes that the
    // switch leaves to its default. A refusal code added later therefore still gets a readable
    // text.
    const QString otherwise = QStringLiteral("The update could not be applied: ") + error.description();
    const std::optional<Refusal> refusal = error.refusal();
    if (!refusal)
        return otherwise;
    switch (*refusal) {
    case Refusal::packageUntrusted:
    case Refusal::packageWrongSigner:
        return QStringLiteral("That update was refused because it is not signed by Tessarivane.");
    case Refusal::packageSignatureUnreadable:
        return QStringLiteral("That update's signature could not be read, so it was refused.");
    case Refusal::packageWrongIdentifier:
        return QStringLiteral("That package is not a Zarvo Client update, so it was refused.");
    case Refusal::packageWrongVersion:
        return QStringLiteral("That update's signature does not vouch for its version, so it was refused.");
    case Refusal::packageNotNewer:
        return QStringLiteral("That update is not newer than the installed Zarvo Client, so it was refused.");
    case Refusal::notAuthorized:
        return QStringLiteral("An administrator must allow this update. Ask one to install it, or to allow updates "
                              "for your account.");
    case Refusal::pathOutsideSandbox:
    case Refusal::symlinkRedirect:
        return QStringLiteral("The downloaded update was in an unexpected place and was refused.");
    case Refusal::packageMissing:
        return QStringLiteral("The downloaded update could not be found.");
    case Refusal::mainThread:
        return QStringLiteral("The update could not be applied because of an internal error (main_thread). Please "
                              "report this.");
    default:
        return otherwise;
    }
}

} // namespace zarvo
