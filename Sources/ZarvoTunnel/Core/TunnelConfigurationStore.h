#pragma once

#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QHash>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// The saved configuration of each user, one root-only JSON file per uid in the service's state folder. Used on the
// thread that serves every user, which never waits for the disk to write: a configuration is kept in memory from its
// first read or save on, and changes reach the files on a queue of the store's own, in the order they were made (a slow
// disk holds that queue, never another user's status). A save of the configuration already stored writes nothing. A
// write that fails is logged; the configuration stays saved in memory until the service ends.
class TunnelConfigurationStore final
{
public:
    explicit TunnelConfigurationStore(QString directory);

    std::optional<TunnelServiceProtocol::SavedConfiguration> load(uid_t uid) const;
    // False, and nothing saved, when the configuration is larger than its file may be.
    bool save(uid_t uid, const TunnelServiceProtocol::SavedConfiguration& configuration);
    void remove(uid_t uid);
    // Returns once every change made so far is in the files.
    void waitForWrites();

    static constexpr qsizetype maxFileBytes = 256 * 1024;

private:
    QString pathFor(uid_t uid) const;

    QString m_directory;
    // Each user's as the files will hold it once the queue is through, from the first time it was asked for.
    mutable QHash<uid_t, std::optional<TunnelServiceProtocol::SavedConfiguration>> m_known;
    SerialQueue m_writes {
        "TunnelConfigurationWrites"
    }; // declared last: what is queued is written before the store goes
};

} // namespace zarvo
