#pragma once

#include "ZarvoClient/Security/Protection/LiveWatches.h"
#include "ZarvoClient/Security/Protection/WatchedFolders.h"
#include "ZarvoFoundation/PollLoop.h"

#include <memory>
#include <mutex>

namespace zarvo {

// Real-time watching with inotify: the client runs as the user and only detects, so it needs neither
// fanotify's privileges nor its permission events. One descriptor for every folder; a reader thread hands
// the events to the engine's queue, where each folder is listed again and compared with its last listing.
// A new name counts once it is complete (closed after writing, or moved in), so a file is scanned with its
// content; a new launch item is reported instead of scanned; the user's own files replaced by a renamed or rewritten
// copy feed the ransomware window (FolderWatcher.cpp says which).
class FolderWatcher final : public FolderWatching
{
public:
    explicit FolderWatcher(QList<WatchedFolder> folders = WatchedFolders::defaults());
    ~FolderWatcher() override;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    QStringList start(EndpointSecurity& engine, SerialQueue& events, bool userFolders) override;
    // Returns once no event is handled any more. Never call it from the events queue.
    void stop() override;

    struct Session;

private:
    static void read(const std::shared_ptr<Session>& session);

    const QList<WatchedFolder> m_folders;
    std::mutex m_control;
    std::shared_ptr<Session> m_session;
    std::unique_ptr<PollLoop> m_reader;
};

} // namespace zarvo
