#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zarvo {

// Traffic counters of the tunnel's transport. The JSON reply to "statistics" carries them under their
// field names; a missing or unusable key counts as 0.
struct TunnelStatistics final
{
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
    quint64 packetsIn = 0;
    quint64 packetsOut = 0;

    bool operator==(const TunnelStatistics&) const = default;

    QByteArray toJson() const;
    // At most maxJsonBytes are read; anything that is not a JSON object gives all zeros.
    static TunnelStatistics fromJson(const QByteArray& json);
    static constexpr qsizetype maxJsonBytes = 4 * 1024;
};

} // namespace zarvo
