#include "ZarvoClient/Backend/Update/ProgramReplacementWatch.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <sys/stat.h>

namespace zarvo {

ProgramReplacementWatch::ProgramReplacementWatch(QString installed, QString running, QObject* parent)
    : QObject(parent)
    , m_installed(std::move(installed))
    , m_running(std::move(running))
{
}

ProgramReplacementWatch::~ProgramReplacementWatch() = default;

std::optional<ProgramReplacementWatch::Identity> ProgramReplacementWatch::identityOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Identity { status.st_dev, status.st_ino };
}

void ProgramReplacementWatch::start()
{
    if (m_watcher || m_told)
        return;
    const auto running = ProcessTable::programLinkTarget(m_running);
    if (running && ProcessTable::replacedProgram(*running) == m_installed) {
        m_told = true;
        emit replaced();
        return;
    }
    m_runningIdentity = identityOf(m_running);
    if (!m_runningIdentity || identityOf(m_installed) != m_runningIdentity)
        return; // not the installed program: a development build or a test
    m_watcher = new QFileSystemWatcher(this);
    // A package renames the new program over the old one: the folder changes, the running file stays.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProgramReplacementWatch::check);
    m_watcher->addPath(QFileInfo(m_installed).absolutePath());
}

void ProgramReplacementWatch::check()
{
    const std::optional<Identity> installed = identityOf(m_installed);
    // Gone is a removal, not a replacement: nothing to relaunch into.
    if (m_told || !installed || installed == m_runningIdentity)
        return;
    m_told = true;
    m_watcher->deleteLater();
    m_watcher = nullptr;
    emit replaced();
}

} // namespace zarvo
