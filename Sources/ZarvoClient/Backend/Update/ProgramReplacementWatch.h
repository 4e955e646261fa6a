#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <sys/types.h>

class QFileSystemWatcher;

namespace zarvo {

// Says when the installed client program is no longer the file this process runs: a package upgrade, this
// client's own or an administrator's, renamed a new program over it. Driven by the program folder's file events
// (inotify), on the GUI thread; a process that does not run the installed program watches nothing.
class ProgramReplacementWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramReplacementWatch)

public:
    // `running` names the file this process runs; /proc/self/exe does so even once that file is deleted.
    explicit ProgramReplacementWatch(
        QString installed, QString running = QStringLiteral("/proc/self/exe"), QObject* parent = nullptr);
    ~ProgramReplacementWatch() override;

    // Starts watching; replaced() comes at once when the program was replaced before.
    void start();

signals:
    // Once: the installed program is now another file.
    void replaced();

private:
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identityOf(const QString& path);
    void check();

    QString m_installed;
    QString m_running;
    std::optional<Identity> m_runningIdentity;
    QFileSystemWatcher* m_watcher = nullptr;
    bool m_told = false;
};

} // namespace zarvo
