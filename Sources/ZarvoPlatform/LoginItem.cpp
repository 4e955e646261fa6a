#include "ZarvoPlatform/LoginItem.h"

#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace zarvo {

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;

// The program's path as one quoted argument of an Exec key. Inside the quotes '"', '`', '$' and '\' take a
// backslash; then, as in every string value, each backslash is doubled; '%' would start a field code. A line
// break cannot be written in a key at all.
std::optional<QString> execArgument(const QString& path)
{
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return std::nullopt;
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QStringLiteral("\\\\");
        else if (c == u'\\')
            quoted += QStringLiteral("\\\\\\");
        else if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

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
    // Our own entry is a few lines: a file larger than that is not one we can judge.
    const auto text = Files::readBytes(entryPath(), maxEntryBytes);
    if (!text)
        return LoginItemStatus::NotFound;
    const bool disabled = text->contains("\nHidden=true") || text->contains("\nX-GNOME-Autostart-enabled=false");
    return disabled ? LoginItemStatus::NotRegistered : LoginItemStatus::Enabled;
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::registerApplication()
{
    using Code = LoginItemError::Code;
    const std::optional<QString> exec = execArgument(m_executablePath);
    if (!exec)
        return std::unexpected(LoginItemError { Code::unwritablePath, {} });
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(LoginItemError { Code::folderNotCreated, {} });
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return std::unexpected(LoginItemError { Code::entryNotWritten, entry.errorString() });
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Zarvo Client\nExec=%1\n"
                               "X-GNOME-Autostart-enabled=true\n")
                    .arg(*exec)
                    .toUtf8());
    if (!entry.commit())
        return std::unexpected(LoginItemError { Code::entryNotWritten, entry.errorString() });
    return {};
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::unregisterApplication()
{
    QFile entry(entryPath());
    if (entry.exists() && !entry.remove())
        return std::unexpected(LoginItemError { LoginItemError::Code::entryNotRemoved, entry.errorString() });
    return {};
}

} // namespace zarvo
