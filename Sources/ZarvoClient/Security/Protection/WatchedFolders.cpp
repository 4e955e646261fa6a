#include "ZarvoClient/Security/Protection/WatchedFolders.h"

#include "ZarvoFoundation/Files.h"

#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace zarvo::WatchedFolders {

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;

// The first argument of a desktop entry's Exec value: string escapes undone, then one quoted or plain word.
QString execProgram(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            text += next == u's' ? QChar(u' ') : next == u't' ? QChar(u'\t') : next;
        } else {
            text += value[i];
        }
    }
    QString program;
    if (!text.startsWith(u'"'))
        return text.section(u' ', 0, 0);
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == u'"')
            return program;
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        program += text[i];
    }
    return {}; // unterminated quote
}

bool starts(const QString& entryPath, const QString& ours)
{
    const auto bytes = Files::readBytes(entryPath, maxEntryBytes);
    if (!bytes)
        return false;
    for (const QString& line : QString::fromUtf8(*bytes).split(u'\n')) {
        if (line.startsWith(QLatin1String("Exec="))) {
            const QString program = QFileInfo(execProgram(line.mid(5).trimmed())).canonicalFilePath();
            return !ours.isEmpty() && program == ours;
        }
    }
    return false;
}

bool ownedByRoot(const QString& path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid == 0;
}

} // namespace

QList<WatchedFolder> defaults()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {
        { .path = QStringLiteral("/tmp"), .temporary = true },
        { config + QStringLiteral("/autostart"), false, true },
        { config + QStringLiteral("/systemd/user"), false, true },
        { QStringLiteral("/etc/xdg/autostart"), false, true },
        { QStringLiteral("/etc/systemd/system"), false, true, true },
        { QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), true },
        { QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), true },
        { QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), true },
    };
}

bool isOwnLaunchItem(const WatchedFolder& folder, const QString& path, const QString& program)
{
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String(helperMachServiceName) + QStringLiteral(".service")
        || name == QLatin1String("wazuh-agent.service"))
        return folder.systemUnits && ownedByRoot(path);
    if (name == QLatin1String("zarvo-client.desktop"))
        return starts(path, program);
    return false;
}

} // namespace zarvo::WatchedFolders
