#include "ZarvoHelper/Core/OpenVPNSupervisor.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoHelper/Core/OpenVPNLogTrim.h"
#include "ZarvoHelper/Core/StagingFolder.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/OpenVPNProfileFilter.h"
#include "ZarvoRootService/StateFolderLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds managementTimeout = 5s;

QString newName(const QString& prefix, const QString& suffix = {})
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

std::optional<QString> randomHex(int bytes)
{
    QByteArray buffer(bytes, '\0');
    if (::getrandom(buffer.data(), static_cast<size_t>(bytes), 0) != bytes)
        return std::nullopt;
    return QString::fromLatin1(buffer.toHex());
}

// Binds 127.0.0.1 port 0 to learn a free port; openvpn binds it again after the socket closes.
std::optional<quint16> freeLoopbackPort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return std::nullopt;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::optional<quint16> port;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(descriptor);
    return port;
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    const auto file = NoFollowFile::createExclusive(path);
    return file && Files::writeAll(file->get(), bytes);
}

QStringList argumentsFor(const QString& profile, const QString& profileFolder, quint16 port,
    const QString& passwordFile, const QString& device, const QString& devType)
{
    QStringList arguments { QStringLiteral("--config"), profile, QStringLiteral("--cd"), profileFolder,
        QStringLiteral("--log"), QStringLiteral("/dev/stdout"), QStringLiteral("--dev-type"), devType,
        QStringLiteral("--management"), QStringLiteral("127.0.0.1"), QString::number(port), passwordFile,
        QStringLiteral("--management-query-passwords"), QStringLiteral("--management-hold"),
        QStringLiteral("--management-log-cache"), QStringLiteral("200"), QStringLiteral("--auth-retry"),
        QStringLiteral("interact"), QStringLiteral("--setenv"), QStringLiteral("IV_GUI_VER"),
        QStringLiteral("Zarvo | Zarvo Client macOS"), QStringLiteral("--setenv"), QStringLiteral("IV_SSO"),
        QStringLiteral("openurl,webauth,crtext"), QStringLiteral("--script-security"), QStringLiteral("1") };
    if (devType == QLatin1String("tap"))
        arguments << QStringLiteral("--dev") << device;
    return arguments;
}

} // namespace

OpenVPNSupervisor::OpenVPNSupervisor(HelperSettings settings, std::shared_ptr<LimitedLog> log)
    : m_settings(std::move(settings))
    , m_log(std::move(log))
{
}

OpenVPNSupervisor::~OpenVPNSupervisor()
{
    stop();
}

QString OpenVPNSupervisor::UntrustedProgram::description() const
{
    switch (code) {
    case Code::notAbsolute:
        return QStringLiteral("path is not absolute or contains traversal");
    case Code::notAllowed:
        return QStringLiteral("not an allowed openvpn: ") + detail;
    case Code::symlink:
        return QStringLiteral("binary is a symlink to ") + detail;
    case Code::notRegularFile:
        return QStringLiteral("not a regular file");
    case Code::notOwnedByRoot:
        return QStringLiteral("binary is not owned by root");
    case Code::writableByOthers:
        return QStringLiteral("binary is group/world-writable (mode 0o%1)").arg(detail);
    }
    return {};
}

std::expected<void, OpenVPNSupervisor::UntrustedProgram> OpenVPNSupervisor::checkProgram(
    const QString& path, const QStringList& allowed)
{
    using Code = UntrustedProgram::Code;
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")))
        return std::unexpected(UntrustedProgram { Code::notAbsolute, path });
    if (!allowed.contains(path))
        return std::unexpected(UntrustedProgram { Code::notAllowed, path });
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved != path)
        return std::unexpected(UntrustedProgram { Code::symlink, resolved });
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(UntrustedProgram { Code::notRegularFile, path });
    if (status.st_uid != 0)
        return std::unexpected(UntrustedProgram { Code::notOwnedByRoot, path });
    if (status.st_mode & 022)
        return std::unexpected(UntrustedProgram { Code::writableByOthers, QString::number(status.st_mode & 07777, 8) });
    return {};
}

std::expected<OpenVPNSupervisor::ManagementInfo, Refusal> OpenVPNSupervisor::start(const StartRequest& request)
{
    std::lock_guard sequence(m_sequence);
    if (isRunning())
        return std::unexpected(Refusal::alreadyRunning);
    // A child that ended by itself leaves its files and state until now.
    stopLocked();
    const QString user = QString::number(request.uid);
    if (const auto trusted = checkProgram(request.openvpnPath, m_settings.openvpnPrograms); !trusted) {
        m_log->write(user, QStringLiteral("helper: refused to run an openvpn for uid ") + user,
            QStringLiteral("Refusing to run openvpn for uid ") + user + QStringLiteral(": ")
                + trusted.error().description());
        return std::unexpected(Refusal::openvpnUntrusted);
    }
    const auto failed = [this, &user](const QString& why) {
        m_log->write(user, QStringLiteral("helper: an openvpn start failed for uid ") + user,
            QStringLiteral("OpenVPN start failed for uid ") + user + QStringLiteral(": ") + why);
        return std::unexpected(Refusal::startFailed);
    };
    const auto profile
        = NoFollowFile::readOwnedFile(request.configPath, request.uid, OpenVPNProfileFilter::maxProfileBytes);
    if (!profile && profile.error().code == NoFollowFile::OpenError::Code::notFound)
        return std::unexpected(Refusal::configMissing);
    if (!profile)
        return failed(QStringLiteral("the profile cannot be read: ") + profile.error().description());
    const auto filtered = OpenVPNProfileFilter::filter(*profile);
    if (!filtered)
        return failed(filtered.error().description());
    auto log = StateFolderLog::openForAppend(m_settings.userLogFolder, request.uid, QLatin1String(logName));
    if (!log)
        return failed(QStringLiteral("the log cannot be opened: ") + log.error().description());
    if (!ensureStateFolder(m_settings.stateFolder))
        return failed(QStringLiteral("the state folder is not root's own: ") + m_settings.stateFolder);

    Child child;
    child.profileFolder = m_settings.stateFolder + QLatin1Char('/') + newName(QStringLiteral("openvpn-"));
    child.passwordFile
        = m_settings.stateFolder + QLatin1Char('/') + newName(QStringLiteral("zv_ovpn_mgmt_"), QStringLiteral(".txt"));
    const auto cleanUp = [&child] {
        QFile::remove(child.passwordFile);
        QDir(child.profileFolder).removeRecursively();
    };
    const std::optional<QString> password = randomHex(32);
    const std::optional<quint16> port = freeLoopbackPort();
    const QString profileCopy = child.profileFolder + QStringLiteral("/profile.conf");
    if (!password || !port || ::mkdir(QFile::encodeName(child.profileFolder).constData(), 0700) != 0
        || !writeNewFile(profileCopy, *filtered) || !writeNewFile(child.passwordFile, password->toLatin1() + '\n')) {
        cleanUp();
        return failed(QStringLiteral("the management password or the profile copy cannot be written"));
    }
    child.management = { *port, *password };
    child.log = std::make_shared<const NoFollowFile::Descriptor>(::fcntl(log->get(), F_DUPFD_CLOEXEC, 0));

    const QString devType = request.devType == QLatin1String("tap") ? QStringLiteral("tap") : QStringLiteral("tun");
    const QString device = request.device == QLatin1String("tap") ? QStringLiteral("tap") : QStringLiteral("utun");
    OwnedProcess::Options options;
    // openvpn logs to its standard output (--log /dev/stdout); errors before that go to standard error.
    options.line = [file = child.log](const QByteArray& line) { Files::writeAll(file->get(), line + '\n'); };
    auto process = OwnedProcess::start(request.openvpnPath,
        argumentsFor(profileCopy, child.profileFolder, *port, child.passwordFile, device, devType),
        QProcessEnvironment::systemEnvironment(), std::move(options));
    if (!process) {
        cleanUp();
        return failed(process.error().description());
    }
    child.process = std::move(*process);
    child.owner = request.uid;
    const ManagementInfo management = child.management;
    std::lock_guard guard(m_lock);
    m_child = std::move(child);
    m_logPaths[request.uid] = request.logPath;
    return management;
}

std::expected<QStringList, Refusal> OpenVPNSupervisor::stopOwnedBy(std::optional<uid_t> onlyOwner)
{
    return stopIf([onlyOwner](const Status& found) { return found.stoppableFor(onlyOwner); });
}

bool OpenVPNSupervisor::runningLocked() const
{
    return m_child && m_child->process->isRunning();
}

bool OpenVPNSupervisor::keepsLogNamed(uid_t owner, const QString& logPath)
{
    std::lock_guard guard(m_lock);
    const auto found = m_logPaths.find(owner);
    return found != m_logPaths.end() && found->second == logPath;
}

bool OpenVPNSupervisor::isRunning()
{
    std::lock_guard guard(m_lock);
    return runningLocked();
}

OpenVPNSupervisor::Status OpenVPNSupervisor::status()
{
    std::lock_guard guard(m_lock);
    if (!m_child)
        return {};
    return { runningLocked(), m_child->management.port, m_child->process->pid(), m_child->owner };
}

bool OpenVPNSupervisor::signalThroughManagement(const ManagementInfo& management)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const timeval limit { static_cast<time_t>(managementTimeout.count() / 1000), 0 };
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(management.port);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return false;
    }
    char buffer[1024];
    (void)::recv(descriptor, buffer, sizeof buffer, 0);
    const QByteArray password = management.password.toLatin1() + '\n';
    (void)::send(descriptor, password.constData(), static_cast<size_t>(password.size()), MSG_NOSIGNAL);
    (void)::recv(descriptor, buffer, sizeof buffer, 0);
    const char command[] = "signal SIGTERM\n";
    (void)::send(descriptor, command, sizeof command - 1, MSG_NOSIGNAL);
    (void)::recv(descriptor, buffer, sizeof buffer, 0);
    ::close(descriptor);
    return true;
}

QStringList OpenVPNSupervisor::stop()
{
    std::lock_guard sequence(m_sequence);
    return stopLocked();
}

std::expected<QStringList, Refusal> OpenVPNSupervisor::stopIf(const std::function<bool(const Status& found)>& mayStop)
{
    std::lock_guard sequence(m_sequence);
    if (!mayStop(status()))
        return std::unexpected(Refusal::notAuthorized);
    return stopLocked();
}

QStringList OpenVPNSupervisor::stopLocked()
{
    std::optional<Child> child;
    {
        std::lock_guard guard(m_lock);
        child = std::exchange(m_child, std::nullopt);
    }
    if (!child)
        return {};
    const auto second = std::chrono::milliseconds(m_settings.secondLengthMs);
    QStringList devices;
    if (child->process->isRunning()) {
        // Noted first: the devices are gone once openvpn has ended.
        devices = ProcessTable::tunDevices(child->process->pid());
        // Asked through its management interface, openvpn ends by itself; the signals are for when it does not.
        if (signalThroughManagement(child->management))
            child->process->waitForExit(second / 2);
    }
    // Also waits for the last of its output to reach the log.
    child->process->stop(8 * second);
    if (child->log && child->log->get() >= 0)
        (void)OpenVPNLogTrim::trim(child->log->get());
    QFile::remove(child->passwordFile);
    QDir(child->profileFolder).removeRecursively();
    return devices;
}

} // namespace zarvo
