#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// A file on its way to or from a colleague, as the transfer overlays show it.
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

// The other side cancelled; the file is unknown when nothing was pending.
struct CancelledTransfer
{
    QString peer;
    std::optional<QString> filename;

    bool operator==(const CancelledTransfer&) const = default;
};

struct CompletedTransfer
{
    QString filename;
    QString sender;
    QString path;

    bool operator==(const CompletedTransfer&) const = default;
};

} // namespace zarvo
