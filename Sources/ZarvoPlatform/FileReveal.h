#pragma once

#include <QString>

#include <functional>

namespace zarvo {

// How a file was shown to the user.
enum class RevealOutcome { selectedInFileManager, openedFolder, failed };

namespace FileReveal {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the session
// bus); where no file manager answers, opens the folder holding it with the desktop's default handler.
// Returns at once; `done`, when given, runs on the calling thread with the outcome.
void reveal(const QString& path, std::function<void(RevealOutcome)> done = {});
// Opens the folder itself in the file manager, selecting nothing (ShowFolders); where no file manager answers,
// opens it with the desktop's default handler. `done` as above: selectedInFileManager when the file manager
// showed it.
void showFolder(const QString& path, std::function<void(RevealOutcome)> done = {});

} // namespace FileReveal
} // namespace zarvo
