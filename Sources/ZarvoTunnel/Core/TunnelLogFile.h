#pragma once

#include "ZarvoRootService/NoFollowFile.h"

#include <QString>

#include <expected>

namespace zarvo {

// The tunnel log of one session: the configuration's "logPath" in the user's data root, opened once
// for appending (see NoFollowFile), every line prefixed with its time stamp.
class TunnelLogFile final
{
public:
    static std::expected<TunnelLogFile, NoFollowFile::OpenError> open(
        const QString& confinedPath, uid_t owner, gid_t group);

    // One line with the current time; a line that cannot be written is dropped. Answers the line as written.
    QString write(const QString& line) const;

private:
    explicit TunnelLogFile(NoFollowFile::Descriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    NoFollowFile::Descriptor m_descriptor;
};

} // namespace zarvo
