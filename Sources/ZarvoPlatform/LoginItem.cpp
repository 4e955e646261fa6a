#include "LoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>

namespace zarvo {

namespace {
constexpr qint64 maxEntryBytes = 64 * 1024;
} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath)
    : m_executablePath(std::move(executablePath))
{
}

QString XdgAutostartLoginItem::entryPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.startsWith(QLatin1Char('/')))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart/zarvo-client.desktop");
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    if (!QFile::exists(entryPath()))
        return LoginItemStatus::NotRegistered;
    // A desktop entry is switched off by Hidden=true (the XDG rule) or by GNOME's own key.
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return LoginItemStatus::NotFound;
    // Our own entry is a few lines: a file larger than that is not one we can judge.
    const QByteArray text = entry.read(maxEntryBytes + 1);
    if (text.size() > maxEntryBytes)
        return LoginItemStatus::NotFound;
    const bool disabled = text.contains("\nHidden=true") || text.contains("\nX-GNOME-Autostart-enabled=false");
    return disabled ? LoginItemStatus::NotRegistered : LoginItemStatus::Enabled;
}

std::expected<void, QString> XdgAutostartLoginItem::registerApplication()
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(QStringLiteral("The autostart folder could not be created."));
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return std::unexpected(entry.errorString());
    QString exec = m_executablePath;
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Zarvo Client\nExec=\"%1\"\n"
                               "X-GNOME-Autostart-enabled=true\n")
                    .arg(exec)
                    .toUtf8());
    if (!entry.commit())
        return std::unexpected(entry.errorString());
    return {};
}

std::expected<void, QString> XdgAutostartLoginItem::unregisterApplication()
{
    QFile entry(entryPath());
    if (entry.exists() && !entry.remove())
        return std::unexpected(entry.errorString());
    return {};
}

} // namespace zarvo
