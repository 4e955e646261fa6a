#pragma once

#include "ZarvoClient/Security/Protection/DetectionStats.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zarvo {

// Folds the engine counts of "edr_stats.json" into the six threat categories the management server knows,
// for its "stats_query".
namespace ThreatTally {

struct Category
{
    QString id;
    QString label;
    QStringList engines;
};

const QList<Category>& categories();
QSet<QString> mappedEngines();

// The whole "stats_report" frame. Engines no category knows are logged as an error and counted nowhere.
OrderedJson report(const DetectionStats& stats);

} // namespace ThreatTally
} // namespace zarvo
