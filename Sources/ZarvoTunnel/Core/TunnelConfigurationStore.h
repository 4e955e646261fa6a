#pragma once

#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QHash>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// The saved configuration of each user, one root-only JSON file per uid in the service's state folder; a save of
// the configuration already stored leaves its file alone. Each file is read once and kept, so a status or a load
// never waits for the disk; a save answers only once its file is written.
class TunnelConfigurationStore final
{
public:
    explicit TunnelConfigurationStore(QString directory);

    std::optional<TunnelServiceProtocol::SavedConfiguration> load(uid_t uid) const;
    bool save(uid_t uid, const TunnelServiceProtocol::SavedConfiguration& configuration);
    void remove(uid_t uid);

    static constexpr qsizetype maxFileBytes = 256 * 1024;

private:
    QString pathFor(uid_t uid) const;

    QString m_directory;
    // Each user's configuration as its file holds it, from the first time it was asked for.
    mutable QHash<uid_t, std::optional<TunnelServiceProtocol::SavedConfiguration>> m_known;
};

} // namespace zarvo
