#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

namespace zarvo::TimestampedLog {

namespace {
std::mutex appendLock;
}

void append(const QString& path, const QString& text)
{
    const QString stamp = Clock::nowUTCText();
    std::lock_guard guard(appendLock);
    if (QFileInfo(path).size() >= rotationBytes)
        std::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + QStringLiteral(".1")).constData());
    Files::appendLine(stamp + QLatin1Char(' ') + text, path);
}

QString relayLogFile()
{
    return QDir(AppPaths::cnf()).filePath(QStringLiteral("qkd_relay.log"));
}

QString transferLogFile()
{
    return QDir(AppPaths::cnf()).filePath(QStringLiteral("qkd_transfer.log"));
}

} // namespace zarvo::TimestampedLog
