#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace zarvo {

// What the uninstall and the control that starts it share: the scope asked for and what came of it.
enum class UninstallScope { everything, keepAccounts };

struct UninstallOutcome
{
    QStringList problems; // in the order they arose; empty after a clean run
};

// Why the program stayed where it was after the uninstall; the data is gone by then.
struct UninstallTrashError
{
    enum class Code {
        moveFailed,
        moveTimedOut,
    };

    Code code;
    QString detail; // the system's words for a failed move

    // Says the data is removed, what failed, and what to do instead.
    QString description() const;
    bool operator==(const UninstallTrashError&) const = default;
};

// The uninstall itself, all the control that starts it knows of it; the composition root binds Uninstaller's
// operations.
struct UninstallActions
{
    // Tears the scope down; `done` gets the outcome on the GUI thread.
    std::function<void(UninstallScope, std::function<void(UninstallOutcome)>)> tearDown;
    // Moves the application to the trash and quits; why it could not, when it could not.
    std::function<std::expected<void, UninstallTrashError>(UninstallScope)> trashAppAndQuit;
};

// While held, this process writes none of the user's own files (log files, settings): the uninstall holds it
// from the moment it removes them, so nothing it or the closing program logs or saves brings them back. Lines
// still reach the system log. Released only when the uninstall ends with problems and the client stays open.
namespace UserDataWrites {
void hold(bool held);
bool held();
} // namespace UserDataWrites

} // namespace zarvo
