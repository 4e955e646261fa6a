#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"

#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zarvo::DirectTransfer {

namespace {

bool exists(const QString& path)
{
    struct stat status
    {
    };
    // lstat: a dangling link still takes its name.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString uniqueName(const QString& path)
{
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    QString base = info.completeBaseName();
    QString extension = info.suffix();
    if (base.isEmpty()) {
        // ".profile" is all name and no extension.
        base = info.fileName();
        extension.clear();
    }
    const QString folder = info.path();
    for (qint64 n = 1;; ++n) {
        QString name = base + QStringLiteral(" (%1)").arg(n);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (!exists(candidate))
            return candidate;
    }
}

void record(const QString& text)
{
    TimestampedLog::append(TimestampedLog::transferLogFile(), text);
}

} // namespace zarvo::DirectTransfer
