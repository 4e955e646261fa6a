/*
 * Collects an engine's callbacks in lists that a test can poll by event name, to wait for an
 * outcome and then check what led to it. A request for a tunnel is answered with -1, whatever the
 * settings.
 */
#pragma once

#include "ZarvoTunnelKit/TunnelEngine.h"

#include <QList>
#include <QStringList>

namespace zarvo::test {

// Keeps every event and log line an engine reports, in order.
class RecordingEngineDelegate final : public TunnelEngineDelegate
{
public:
    int establishTunnelWith(TunnelEngine&, const TunnelSettings&) override { return -1; }
    void didEmit(TunnelEngine&, const TunnelEvent& event) override { events.append(event); }
    void didLog(TunnelEngine&, const QString& line) override { lines.append(line); }

    bool hasEvent(QLatin1StringView name) const
    {
        return std::any_of(events.cbegin(), events.cend(), [&](const TunnelEvent& e) { return e.name() == name; });
    }
    // The pointer leads into events, so a later didEmit can move the list's elements and leave it
    // dangling.
    const TunnelEvent* firstEvent(QLatin1StringView name) const
    {
        for (const TunnelEvent& event : events) {
            if (event.name() == name)
                return &event;
        }
        return nullptr;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const TunnelEvent& event : events)
            names.append(event.name());
        return names;
    }

    QList<TunnelEvent> events;
    QStringList lines;
};

} // namespace zarvo::test
