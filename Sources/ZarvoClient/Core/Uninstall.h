#pragma once

#include <QStringList>

namespace zarvo {

// What the uninstall and the control that starts it share: the scope asked for and what came of it.
enum class UninstallScope { everything, keepAccounts };

struct UninstallOutcome
{
    QStringList problems; // in the order they arose; empty after a clean run
};

} // namespace zarvo
