#pragma once

#include <QString>

#include <expected>

namespace zarvo {

struct FileMoveError
{
    enum class Code {
        exists, // something already lies at the destination
        missing, // the source is gone
        failed, // any other refusal of the system
    };
    Code code = Code::failed;
    int systemError = 0; // errno

    // The system's sentence for the failure ("File exists"...).
    QString description() const;
    bool operator==(const FileMoveError&) const = default;
};

namespace FileMove {

// Moves a file without ever replacing what lies at the destination. Across file systems the file is copied
// (destination mode 0600), synced and only then unlinked; a failure on the way leaves the source in place
// and no partial destination.
std::expected<void, FileMoveError> withoutReplacing(const QString& from, const QString& to);

} // namespace FileMove
} // namespace zarvo
