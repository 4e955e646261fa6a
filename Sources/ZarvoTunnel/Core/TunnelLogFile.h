#pragma once

#include "ZarvoRootService/NoFollowFile.h"

#include <QString>

#include <expected>

namespace zarvo {

// The tunnel log of one user, kept by the service in its own state folder (a StateFolderLog) and served to its
// owner; opened once per session for appending, every line prefixed with its time stamp.
class TunnelLogFile final
{
public:
    // The newest part of the owner's log a request may carry.
    static constexpr qsizetype maxServedBytes = 256 * 1024;

    // At `<stateDirectory>/<uid>/tunnel.log`.
    static std::expected<TunnelLogFile, NoFollowFile::OpenError> open(const QString& stateDirectory, uid_t owner);
    // The whole lines of the newest maxServedBytes of the owner's log; empty when there is none yet.
    static std::expected<QByteArray, NoFollowFile::OpenError> newest(const QString& stateDirectory, uid_t owner);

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
