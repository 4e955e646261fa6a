#pragma once

#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// The saved configuration of each user, one root-only JSON file per uid in the service's state folder; a save of
// the configuration already stored leaves its file alone.
class TunnelConfigurationStore final
{
public:
    explicit TunnelConfigurationStore(QString directory);

    std::optional<TunnelServiceProtocol::SavedConfiguration> load(uid_t uid) const;
    bool save(uid_t uid, const TunnelServiceProtocol::SavedConfiguration& configuration) const;
    void remove(uid_t uid) const;

    static constexpr qsizetype maxFileBytes = 256 * 1024;

private:
    QString pathFor(uid_t uid) const;

    QString m_directory;
};

} // namespace zarvo
