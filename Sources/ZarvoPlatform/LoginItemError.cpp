#include "ZarvoPlatform/LoginItemError.h"

namespace zarvo {

QString LoginItemError::description() const
{
    switch (code) {
    case Code::unwritablePath:
        return QStringLiteral("The program's path cannot be written to an autostart entry.");
    case Code::folderNotCreated:
        return QStringLiteral("The autostart folder could not be created.");
    case Code::switchedOff:
        return QStringLiteral("Your desktop has Zarvo switched off in its startup applications. Turn it on there "
                              "to open at login.");
    case Code::entryNotWritten:
    case Code::entryNotRemoved:
        return detail;
    }
    return detail;
}

} // namespace zarvo
