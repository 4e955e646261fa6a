#pragma once

#include <QStringList>

namespace zarvo {

class EndpointSecurity;
class SerialQueue;

// Real-time watching of folders: started and stopped by the engine as the "realtime-protection" switch says.
class FolderWatching
{
public:
    virtual ~FolderWatching() = default;

    // Watches the fixed folders, and the user's Downloads and Desktop when asked; events are handled on
    // `events` and detections go to `engine`, which outlives the watching. Answers the folders that could not
    // be watched.
    virtual QStringList start(EndpointSecurity& engine, SerialQueue& events, bool userFolders) = 0;
    virtual void stop() = 0;
};

// The process-behaviour monitor, started and stopped as the "process-behaviour" switch says.
class ProcessMonitoring
{
public:
    virtual ~ProcessMonitoring() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace zarvo
