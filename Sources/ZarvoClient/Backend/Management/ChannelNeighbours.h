#pragma once

#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarvo {

// What the management channel asks of the subsystems it hands server orders to. The composition root binds
// the implementations; each call may come from the socket's thread or the channel's work queue.

// The connection runtime.
class TunnelTeardown
{
public:
    virtual ~TunnelTeardown() = default;
    // Whether a tunnel is up or on its way up or down (connecting, connected, reasserting, disconnecting).
    virtual bool tunnelRunning() = 0;
    // Stops the VPN whether or not a tunnel runs and waits up to 10 s; false when it did not stop or a newer connect or
    // disconnect began.
    virtual bool stopAndWait() = 0;
};

// The gateway sections of a profile file.
class ProfileGateways
{
public:
    virtual ~ProfileGateways() = default;
    // When the file has sections but none is active, activates the first and answers its name.
    virtual std::optional<QString> ensureActive(const QString& profilePath) = 0;
    // The section names in file order; empty for a missing file.
    virtual QStringList sectionNames(const QString& profilePath) = 0;
};

// The figures stored in endpoint protection's "edr_stats.json".
struct ProtectionStats
{
    qint64 total = 0;
    QString since; // ISO 8601, UTC
    QMap<QString, qint64> categories; // findings per detection engine
};

// Endpoint protection.
class ProtectionReports
{
public:
    virtual ~ProtectionReports() = default;
    // Whether the file-event monitor runs, read under the engine's lock.
    virtual bool monitorRunning() = 0;
    // The stored statistics, read and decoded under the engine's lock; none when missing or undecodable.
    virtual std::optional<ProtectionStats> storedStatistics() = 0;
    // The whole "stats_report" frame for these figures.
    virtual OrderedJson statisticsReport(const ProtectionStats& stats) = 0;
};

// The endpoint agent.
class AgentEnrollment
{
public:
    virtual ~AgentEnrollment() = default;
    // Registers the agent with the pushed key and manager address; returns at once, the work queued.
    virtual void applyEnrollment(const QString& key, const QString& manager) = 0;
};

// The assistant.
class AssistantFrames
{
public:
    using Reply = std::function<void(const OrderedJson& frame)>;
    virtual ~AssistantFrames() = default;
    // Stores and announces the pushed "ossia_policy" for the socket's account.
    virtual void applyPolicy(const QJsonObject& frame, const QString& company, const QString& email) = 0;
    // Answers an "ossia_tool_call"; returns at once, replies go out through `reply` whenever they are ready.
    virtual void handleToolCall(const QJsonObject& frame, Reply reply) = 0;
};

struct ChannelNeighbours
{
    TunnelTeardown& tunnel;
    ProfileGateways& gateways;
    ProtectionReports& protection;
    AgentEnrollment& agent;
    AssistantFrames& assistant;
};

} // namespace zarvo
