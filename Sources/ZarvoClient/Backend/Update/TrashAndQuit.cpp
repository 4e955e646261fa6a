#include "ZarvoClient/Backend/Update/TrashAndQuit.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/Uninstall.h"
#include "ZarvoFoundation/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// Waits at most `limit` for the move; one still pending then counts as failed.
std::expected<void, TrashError> moveWithin(const TrashAndQuitEnvironment& environment)
{
    struct Box
    {
        std::mutex lock;
        std::condition_variable done;
        std::optional<std::expected<void, TrashError>> result;
    };
    auto box = std::make_shared<Box>();
    // Detached: a move that hangs must not hold the program's end.
    std::thread([box, move = environment.moveToTrash, path = environment.programPath] {
        std::expected<void, TrashError> moved = move(path);
        std::lock_guard guard(box->lock);
        box->result = std::move(moved);
        box->done.notify_all();
    }).detach();
    std::unique_lock guard(box->lock);
    if (!box->done.wait_for(guard, environment.trashWait, [&] { return box->result.has_value(); }))
        return std::unexpected(TrashError { TrashError::Code::moveTimedOut, {} });
    return *box->result;
}

} // namespace

TrashAndQuitEnvironment TrashAndQuitEnvironment::current()
{
    TrashAndQuitEnvironment environment;
    environment.programPath = QCoreApplication::applicationFilePath();
    environment.homePath = QDir::homePath();
    environment.moveToTrash = [](const QString& path) -> std::expected<void, TrashError> {
        QFile file(path);
        if (file.moveToTrash())
            return {};
        return std::unexpected(TrashError { TrashError::Code::moveFailed, file.errorString() });
    };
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
        if (const auto moved = moveWithin(environment); !moved) {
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
