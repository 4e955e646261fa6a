#pragma once

#include "ZarvoClient/Security/Protection/YaraLibrary.h"
#include "ZarvoClient/Security/Protection/YaraMatch.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// Signature scanning with the protection catalogue's rule files. A scan runs the file once through one rule set
// holding every wanted category, each in a YARA namespace named by its id; when that set does not compile, each
// file is compiled alone to leave out only the broken ones. Rule sets are cached per category set; invalidate() drops
// the cache while running scans keep the sets they hold. Callable from any thread; scans run in parallel, each thread
// with a libyara scanner of its own that it reuses from file to file.
class YaraEngine final
{
public:
    struct Settings
    {
        QStringList candidates; // library paths, tried in order
        QString rulesDirectory;
    };
    // The installed search order and the resources' rule folder.
    static Settings installed();
    static QStringList candidatePaths();

    // Loads, on first use, the first candidate that binds and passes the layout probe.
    explicit YaraEngine(Settings settings);
    YaraEngine(const YaraEngine&) = delete;
    YaraEngine& operator=(const YaraEngine&) = delete;

    // The process's engine, loaded on first use with installed().
    static YaraEngine& shared();

    // Each loads the library first if no call has yet; a caller on another thread waits for that load.
    bool isLoaded() const;
    // Why no library (or an earlier rejected candidate) is in use.
    std::optional<QString> loadError() const;

    // The matches of the wanted catalogue categories, category by category in catalogue order and within
    // one in libyara's order. Empty without a library. Ids outside the catalogue are ignored.
    QList<YaraMatch> scan(const QString& path, const QSet<QString>& categories);
    void invalidate();

    static QString severity(const QString& categoryID);

private:
    YaraLibrary::Rules rulesFor(const QStringList& categoryIDs);
    void load() const;
    void ensureLoaded() const
    {
        std::call_once(m_loadOnce, [this] { load(); });
    }

    const QStringList m_candidates;
    mutable std::once_flag m_loadOnce;
    mutable std::shared_ptr<YaraLibrary> m_library;
    mutable std::optional<QString> m_loadError;
    const QString m_rulesDirectory;

    std::mutex m_lock;
    QSet<QString> m_compilesAlone; // categories whose rule file compiled on its own
    QMap<QString, YaraLibrary::Rules> m_compiled; // key: the category ids joined with ","
};

} // namespace zarvo
