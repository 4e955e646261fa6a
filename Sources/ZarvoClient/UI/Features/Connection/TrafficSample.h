#pragma once

#include <QUuid>

namespace zarvo {

// One point of the speed chart: bytes moved since the previous traffic report, and the running totals.
struct TrafficSample
{
    QUuid id;
    qint64 timestampMs = 0;
    double uploadRate = 0;
    double downloadRate = 0;
    qint64 totalUpload = 0;
    qint64 totalDownload = 0;

    bool operator==(const TrafficSample&) const = default;
};

} // namespace zarvo
