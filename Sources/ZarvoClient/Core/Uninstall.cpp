#include "ZarvoClient/Core/Uninstall.h"

#include <atomic>

namespace zarvo {

namespace {

std::atomic<bool> userDataWritesHeld { false };

} // namespace

void UserDataWrites::hold(bool held)
{
    userDataWritesHeld = held;
}

bool UserDataWrites::held()
{
    return userDataWritesHeld;
}

QString UninstallTrashError::description() const
{
    const QString cause = code == Code::moveTimedOut ? QStringLiteral("the move did not finish in time") : detail;
    return QStringLiteral("Zarvo was removed, but the program in your home folder could not be moved to the Trash (")
        + cause + QStringLiteral("). Drag it there from the file manager.");
}

} // namespace zarvo
