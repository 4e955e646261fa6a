#pragma once

#include <QString>

namespace zarvo {

// Why opening at login could not be switched on or off; description() is the text the settings page shows.
struct LoginItemError
{
    enum class Code {
        unwritablePath, // the program's path cannot be written to an autostart entry
        folderNotCreated,
        entryNotWritten, // detail: the file system's reason
        entryNotRemoved, // detail: the file system's reason
        switchedOff, // registered, but the system does not report it enabled
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const LoginItemError&) const = default;
};

} // namespace zarvo
