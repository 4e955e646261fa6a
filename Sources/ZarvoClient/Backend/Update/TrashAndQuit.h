#pragma once

#include "ZarvoClient/Backend/Update/Uninstaller.h"
#include "ZarvoClient/Core/Uninstall.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace zarvo::Uninstaller {

inline constexpr const char* desktopID = "zarvo-client.desktop";

using TrashError = UninstallTrashError;

// What the last step of an uninstall touches outside the data root.
struct TrashAndQuitEnvironment
{
    QString programPath; // the running program
    QString homePath; // a program below it was installed by the user, not by the package
    QString gsettingsProgram = QStringLiteral("/usr/bin/gsettings");
    QString gioProgram = QStringLiteral("/usr/bin/gio"); // moves the program to the desktop's Trash
    std::chrono::milliseconds trashWait { 10'000 };
    // The application's normal shutdown.
    std::function<void()> quit;

    static TrashAndQuitEnvironment current();
};

// The favourites list without the entries naming `id`, order kept.
QStringList dockEntriesRemoving(const QString& id, const QStringList& entries);
// gsettings' text of a string list ("['a.desktop', 'b.desktop']", "@as []"), and back.
std::optional<QStringList> parseStringList(const QString& text);
QString stringListText(const QStringList& entries);

// Removes the data once more, the desktop favourite and the autostart entry, moves a per-user program to the
// Trash and quits; on success the application is then shutting down.
std::expected<void, TrashError> trashAppAndQuit(Scope scope, const TrashAndQuitEnvironment& environment);

} // namespace zarvo::Uninstaller
