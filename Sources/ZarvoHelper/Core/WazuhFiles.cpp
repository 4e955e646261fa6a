#include "ZarvoHelper/Core/WazuhFiles.h"

#include "ZarvoFoundation/Files.h"

#include "ZarvoRootService/NoFollowFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

namespace {

constexpr qint64 maxAgentFileBytes = 4 * 1024 * 1024;

} // namespace

bool WazuhFiles::isInstalled() const
{
    const QFileInfo info(control());
    return info.isFile() && info.isExecutable();
}

QString WazuhFiles::readText(const QString& path, bool* ok) const
{
    if (ok)
        *ok = false;
    const auto bytes = Files::readBytes(path, maxAgentFileBytes);
    if (!bytes)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {};
    if (ok)
        *ok = true;
    return text;
}

bool WazuhFiles::writeNew(const QString& path, const QByteArray& bytes, mode_t mode) const
{
    const auto file = NoFollowFile::createExclusive(path);
    return file && ::fchmod(file->get(), mode) == 0 && Files::writeAll(file->get(), bytes);
}

bool WazuhFiles::replaceKeepingOwner(const QString& path, const QByteArray& bytes) const
{
    struct stat original
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &original) != 0 || !S_ISREG(original.st_mode))
        return false;
    const QString temporary = path + QStringLiteral(".zarvo-new");
    QFile::remove(temporary);
    {
        const auto file = NoFollowFile::createExclusive(temporary);
        if (!file || ::fchown(file->get(), original.st_uid, original.st_gid) != 0
            || ::fchmod(file->get(), original.st_mode & 07777) != 0 || !Files::writeAll(file->get(), bytes)
            || ::fsync(file->get()) != 0) {
            QFile::remove(temporary);
            return false;
        }
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace zarvo
