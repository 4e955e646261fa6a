#pragma once

#include <QList>
#include <QString>

namespace zarvo {

// One folder real-time protection watches, and what a new file there means.
struct WatchedFolder
{
    QString path;
    bool userFolder = false; // watched only while the user's folders are
    bool persistence = false; // new files here start with the session or the system: reported, not scanned
    bool systemUnits = false; // the system-wide unit folder, the one place our own units belong
    bool temporary = false; // programs' scratch files come and go here all the time
};

namespace WatchedFolders {

// /tmp, the user's and the system's autostart and unit folders, then Downloads, Desktop and Documents (the
// folders user-dirs.dirs names, whatever their local names).
QList<WatchedFolder> defaults();

// True for a launch item the product installs itself, in its place: the helper's and the agent's units only
// root-owned in the system-wide unit folder, the session autostart entry only when it starts `program`
// (this program's resolved path).
bool isOwnLaunchItem(const WatchedFolder& folder, const QString& path, const QString& program);

} // namespace WatchedFolders
} // namespace zarvo
