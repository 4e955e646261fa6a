#include "ZarvoClient/Backend/Update/TrashAndQuit.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/Uninstall.h"
#include "ZarvoFoundation/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace zarvo::Uninstaller {

namespace {

constexpr std::chrono::seconds gsettingsLimit { 5 };
const QString favouritesSchema = QStringLiteral("org.gnome.shell");
const QString favouritesKey = QStringLiteral("favorite-apps");

void clearDockPreference(const TrashAndQuitEnvironment& environment)
{
    const auto current = Shell::run(
        environment.gsettingsProgram, { QStringLiteral("get"), favouritesSchema, favouritesKey }, gsettingsLimit);
    if (!current)
        return;
    const std::optional<QStringList> entries = parseStringList(current->trimmed());
    if (!entries)
        return;
    const QStringList kept = dockEntriesRemoving(QLatin1String(desktopID), *entries);
    if (kept.size() == entries->size())
        return;
    if (Shell::run(environment.gsettingsProgram,
            { QStringLiteral("set"), favouritesSchema, favouritesKey, stringListText(kept) }, gsettingsLimit))
        Log::client(QStringLiteral("Removed the Zarvo tile from the Dock"));
}

bool isBelow(const QString& path, const QString& folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    return !cleanFolder.isEmpty() && cleanFolder != u"/" && QDir::cleanPath(path).startsWith(cleanFolder + u'/');
}

// In a child process: a move that hangs on its file system is ended at the time limit, and nothing of it can hold
// the program's end.
std::expected<void, TrashError> moveToTrash(const TrashAndQuitEnvironment& environment)
{
    const auto moved = Shell::capture(environment.gioProgram,
        { QStringLiteral("trash"), QStringLiteral("--"), environment.programPath }, environment.trashWait);
    if (!moved && moved.error().code == ShellError::Code::timedOut)
        return std::unexpected(TrashError { TrashError::Code::moveTimedOut, {} });
    if (!moved)
        return std::unexpected(TrashError { TrashError::Code::moveFailed, moved.error().description() });
    if (!moved->succeeded()) {
        const QStringList lines = QString::fromUtf8(moved->errors).trimmed().split(u'\n');
        return std::unexpected(TrashError { TrashError::Code::moveFailed, lines.last().trimmed() });
    }
    return {};
}

} // namespace

TrashAndQuitEnvironment TrashAndQuitEnvironment::current()
{
    TrashAndQuitEnvironment environment;
    environment.programPath = QCoreApplication::applicationFilePath();
    environment.homePath = QDir::homePath();
    environment.quit = [] { QCoreApplication::quit(); };
    return environment;
}

QStringList dockEntriesRemoving(const QString& id, const QStringList& entries)
{
    QStringList kept;
    for (const QString& entry : entries) {
        if (entry != id)
            kept.append(entry);
    }
    return kept;
}

std::optional<QStringList> parseStringList(const QString& text)
{
    QString body = text;
    if (body.startsWith(QStringLiteral("@as ")))
        body = body.mid(4).trimmed();
    if (!body.startsWith(u'[') || !body.endsWith(u']'))
        return std::nullopt;
    body = body.mid(1, body.size() - 2).trimmed();
    QStringList entries;
    static const QRegularExpression item(QStringLiteral(R"(^'([^'\\]*)'\s*(,\s*|$))"));
    while (!body.isEmpty()) {
        const QRegularExpressionMatch match = item.match(body);
        if (!match.hasMatch())
            return std::nullopt; // escapes and other quoting are not ids this code writes back
        entries.append(match.captured(1));
        body = body.mid(match.capturedLength());
    }
    return entries;
}

QString stringListText(const QStringList& entries)
{
    QStringList quoted;
    for (const QString& entry : entries)
        quoted.append(u'\'' + entry + u'\'');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

std::expected<void, TrashError> trashAppAndQuit(Scope scope, const TrashAndQuitEnvironment& environment)
{
    const DataRoot root = DataRoot::current();
    removeDataTree(scope, root);
    if (scope == Scope::everything)
        removeEmptyParentFolder(root);
    clearDockPreference(environment);
    if (Preferences::launchAtLogin())
        (void)Preferences::setLaunchAtLogin(false);

    // A package install was removed with the helper; only a program the user put under the home folder is
    // left for the Trash.
    if (isBelow(environment.programPath, environment.homePath)) {
        if (const auto moved = moveToTrash(environment); !moved) {
            UserDataWrites::hold(false); // the client stays open
            Log::error(QStringLiteral(
                "Uninstall: the app bundle could not be moved to the Trash — the helper may not have handed its "
                "ownership back"));
            return std::unexpected(moved.error());
        }
    }
    environment.quit();
    return {};
}

} // namespace zarvo::Uninstaller
