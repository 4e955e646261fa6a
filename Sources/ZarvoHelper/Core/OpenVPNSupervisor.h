#pragma once

#include "ZarvoFoundation/OwnedProcess.h"
#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/LimitedLog.h"
#include "ZarvoRootService/NoFollowFile.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace zarvo {

// Runs at most one openvpn for a client: an allowed, root-owned executable on a filtered copy of the
// user's profile that runs no script or plugin, with a password-protected management interface on the
// loopback address that holds until the caller releases it. Its log goes through a pipe into the user's
// log in the helper's own folder (StateFolderLog, `logName`), never into the user's home: the user reads it
// through readLog by the log path they started it with.
class OpenVPNSupervisor final
{
public:
    struct ManagementInfo
    {
        quint16 port = 0;
        QString password; // 64 lower-case hex characters
    };

    struct Status
    {
        bool running = false;
        int port = 0;
        int pid = 0;
        uid_t owner = 0; // the user who started it

        // Whether a call that may touch `onlyOwner`'s openvpn alone (none: anyone's) may stop what this shows.
        bool stoppableFor(std::optional<uid_t> onlyOwner) const
        {
            return !onlyOwner || !running || owner == *onlyOwner;
        }
    };

    struct StartRequest
    {
        QString openvpnPath;
        QString configPath; // confined to the caller's data root
        QString logPath; // confined likewise; only names the log the helper keeps
        QString device;
        QString devType;
        uid_t uid = 0;
    };

    // The name of each user's openvpn log in the helper's user log folder.
    static constexpr const char* logName = "openvpn.log";

    // `log` takes the lines a caller's start causes.
    OpenVPNSupervisor(HelperSettings settings, std::shared_ptr<LimitedLog> log);
    ~OpenVPNSupervisor();
    OpenVPNSupervisor(const OpenVPNSupervisor&) = delete;
    OpenVPNSupervisor& operator=(const OpenVPNSupervisor&) = delete;

    // Why an openvpn executable may not run as root; the text goes to the helper's log.
    struct UntrustedProgram
    {
        enum class Code {
            notAbsolute,
            notAllowed,
            symlink,
            notRegularFile,
            notOwnedByRoot,
            writableByOthers,
        };

        Code code;
        QString detail; // the path, the link's target, or the file's mode

        QString description() const;
        bool operator==(const UntrustedProgram&) const = default;
    };

    // On failure alreadyRunning, configMissing, openvpnUntrusted or startFailed.
    std::expected<ManagementInfo, Refusal> start(const StartRequest& request);
    // Asks openvpn to end through its management interface, then SIGTERM, then SIGKILL after the grace
    // period; removes the password file and the profile copy and trims the log to its last lines. Answers
    // the tun devices the process held.
    QStringList stop();
    // The same once `mayStop` accepts what it finds (the status, not running when nothing runs); else
    // notAuthorized and nothing is stopped. Both under the lock start() takes, so an openvpn started after
    // a caller was authorised is judged, never stopped unseen.
    std::expected<QStringList, Refusal> stopIf(const std::function<bool(const Status& found)>& mayStop);
    // stopIf() for a call that may touch `onlyOwner`'s openvpn alone (none: anyone's): another user's is left
    // running.
    std::expected<QStringList, Refusal> stopOwnedBy(std::optional<uid_t> onlyOwner);
    bool isRunning();
    Status status();
    // Whether `logPath` (confined) is the log path `owner` last started an openvpn with while this helper ran:
    // reading it then reads the log the helper keeps.
    bool keepsLogNamed(uid_t owner, const QString& logPath);

    // Whether the executable may run as root.
    static std::expected<void, UntrustedProgram> checkProgram(const QString& path, const QStringList& allowed);

private:
    struct Child
    {
        std::unique_ptr<OwnedProcess> process; // its reader copies openvpn's output into the user's log
        uid_t owner = 0;
        ManagementInfo management;
        QString passwordFile;
        QString profileFolder;
        QStringList devices;
        // The user's log as opened at the start, kept for the trim after the process's reader has ended.
        std::shared_ptr<const NoFollowFile::Descriptor> log;
    };

    bool runningLocked() const;
    QStringList stopLocked();
    static bool signalThroughManagement(const ManagementInfo& management);

    HelperSettings m_settings;
    std::shared_ptr<LimitedLog> m_log;
    std::mutex m_sequence; // one start or stop at a time
    std::mutex m_lock; // guards m_child and m_logPaths
    std::optional<Child> m_child;
    std::map<uid_t, QString> m_logPaths; // each user's log path of their last start
};

} // namespace zarvo
