#include "ZarvoHelper/Core/StagingFolder.h"

#include "ZarvoRootService/NoFollowFile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

bool ensureStateFolder(const QString& stateFolder)
{
    const QByteArray path = QFile::encodeName(stateFolder);
    ::mkdir(path.constData(), 0700);
    struct stat status
    {
    };
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == 0
        && (status.st_mode & 077) == 0;
}

std::optional<StagingFolder> StagingFolder::create(const QString& stateFolder, const QString& prefix)
{
    if (!ensureStateFolder(stateFolder))
        return std::nullopt;
    const QString path
        = stateFolder + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return std::nullopt;
    return StagingFolder(path);
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
{
}

StagingFolder::~StagingFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool StagingFolder::copyInto(int descriptor, const QString& name) const
{
    const auto target = NoFollowFile::createExclusive(file(name));
    if (!target)
        return false;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(target->get(), buffer + written, static_cast<size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                return false;
            written += step;
        }
    }
}

} // namespace zarvo
