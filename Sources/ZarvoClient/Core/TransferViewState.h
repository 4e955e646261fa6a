#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// A file on its way to or from a colleague, as the transfer overlays show it: the other user's display name
// and the file's name.
struct PeerFile
{
    QString peer;
    QString filename;

    bool operator==(const PeerFile&) const = default;
};

struct ActiveDirectTransfer
{
    QString peer;
    QString filename;
    bool receiving = false;

    bool operator==(const ActiveDirectTransfer&) const = default;
};

// A transfer cancelled by either side; the file is unknown when nothing was pending.
struct CancelledTransfer
{
    QString peer;
    std::optional<QString> filename;

    bool operator==(const CancelledTransfer&) const = default;
};

// A received file: the name the sender offered, the sender's display name (may be empty) and where it was
// saved.
struct CompletedTransfer
{
    QString filename;
    QString sender;
    QString path;

    bool operator==(const CompletedTransfer&) const = default;
};

} // namespace zarvo
