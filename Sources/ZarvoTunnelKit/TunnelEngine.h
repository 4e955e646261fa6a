#pragma once

#include "ZarvoTunnelKit/TunnelEngineError.h"
#include "ZarvoTunnelKit/TunnelEvent.h"
#include "ZarvoTunnelKit/TunnelSettings.h"
#include "ZarvoTunnelKit/TunnelStatistics.h"

#include <QString>

#include <expected>

namespace zarvo {

class TunnelEngine;

// The side that hosts an engine: builds the tunnel interface and records what the engine reports.
// Calls may come from the engine's own thread.
class TunnelEngineDelegate
{
public:
    virtual ~TunnelEngineDelegate() = default;

    // Sets up the tunnel interface for these settings; answers its file descriptor, or a negative value
    // when it could not.
    virtual int establishTunnelWith(TunnelEngine& engine, const TunnelSettings& settings) = 0;
    virtual void didEmit(TunnelEngine& engine, const TunnelEvent& event) = 0;
    // One line of the engine's own log text.
    virtual void didLog(TunnelEngine& engine, const QString& line) = 0;
};

// A tunnel engine: runs one session at a time for a profile text and credentials.
class TunnelEngine
{
public:
    virtual ~TunnelEngine() = default;

    // Not owned. The owner clears it (nullptr) before the delegate goes away.
    TunnelEngineDelegate* delegate() const { return m_delegate; }
    void setDelegate(TunnelEngineDelegate* delegate) { m_delegate = delegate; }

    // Starts a session; progress and the end of the session arrive as events on the delegate.
    virtual std::expected<void, TunnelEngineError> connect(
        const QString& profile, const QString& username, const QString& password)
        = 0;
    virtual void disconnect() = 0;
    virtual TunnelStatistics statistics() const = 0;

private:
    TunnelEngineDelegate* m_delegate = nullptr;
};

} // namespace zarvo
