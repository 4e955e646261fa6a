#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace zarvo {

// The counters of "edr_stats.json": findings recorded per engine since a moment.
struct DetectionStats
{
    qint64 total = 0; // the sum of the counts
    QString since; // ISO 8601 UTC, whole seconds
    QMap<QString, qint64> categories;

    // None unless all three members are present with their types.
    static std::optional<DetectionStats> decode(const QByteArray& json);
    QByteArray encode() const;

    bool operator==(const DetectionStats&) const = default;
};

} // namespace zarvo
