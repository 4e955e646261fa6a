#pragma once

#include <QString>
#include <QStringList>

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

} // namespace zarvo
