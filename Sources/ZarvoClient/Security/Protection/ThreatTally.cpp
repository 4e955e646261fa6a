#include "ZarvoClient/Security/Protection/ThreatTally.h"

#include "ZarvoClient/Core/Log.h"

#include <algorithm>

namespace zarvo::ThreatTally {

const QList<Category>& categories()
{
    static const QList<Category> table {
        { QStringLiteral("ransomware"), QStringLiteral("Ransomware behaviour"),
            { QStringLiteral("ransomware-shield") } },
        { QStringLiteral("password-theft"), QStringLiteral("Password-stealing tools"),
            { QStringLiteral("password-stealing-tools") } },
        { QStringLiteral("bad-files"), QStringLiteral("Malicious or disguised files"),
            { QStringLiteral("disguised-droppers"), QStringLiteral("office-documents"),
                QStringLiteral("packed-programs"), QStringLiteral("test-markers"), QStringLiteral("website-backdoors"),
                QStringLiteral("script-attacks"), QStringLiteral("remote-control-toolkits") } },
        { QStringLiteral("startup-hijack"), QStringLiteral("Startup and login item changes"),
            { QStringLiteral("persistence-monitor") } },
        { QStringLiteral("suspicious-launch"), QStringLiteral("Suspicious process launches"),
            { QStringLiteral("chain"), QStringLiteral("cmdline") } },
        { QStringLiteral("odd-location"), QStringLiteral("Unsigned programs from download folders"),
            { QStringLiteral("path") } },
    };
    return table;
}

QSet<QString> mappedEngines()
{
    QSet<QString> engines;
    for (const Category& category : categories())
        for (const QString& engine : category.engines)
            engines.insert(engine);
    return engines;
}

OrderedJson report(const DetectionStats& stats)
{
    OrderedJson elements = OrderedJson::array();
    for (const Category& category : categories()) {
        qint64 count = 0;
        for (const QString& engine : category.engines)
            count += stats.categories.value(engine, 0);
        elements.append(OrderedJson::object({ { QStringLiteral("id"), category.id },
            { QStringLiteral("label"), category.label }, { QStringLiteral("count"), count } }));
    }

    const QSet<QString> mapped = mappedEngines();
    QStringList unmapped;
    for (const QString& engine : stats.categories.keys())
        if (!mapped.contains(engine))
            unmapped.append(engine);
    if (!unmapped.isEmpty()) {
        std::ranges::sort(unmapped);
        Log::error(QStringLiteral("Threat tally has engines with no tower category: ") + unmapped.join(u", "));
    }

    return OrderedJson::object({ { QStringLiteral("type"), "stats_report" }, { QStringLiteral("platform"), "macos" },
        { QStringLiteral("ok"), true }, { QStringLiteral("total"), stats.total },
        { QStringLiteral("since"), stats.since }, { QStringLiteral("categories"), std::move(elements) } });
}

} // namespace zarvo::ThreatTally
