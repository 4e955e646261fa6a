#pragma once

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// What the client and the root tunnel service ZarvoTunnel say to each other over the service's Unix
// socket, in frames of the local root services (4-byte big-endian length, one JSON object).
//
// Request: {"id": n, "method": m, ...}. Reply: {"id": n, "ok": true, ...} or {"id": n, "ok": false,
// "error": text}. After "subscribe" the connection stays open for more requests and also carries the events of
// the caller's tunnel as they happen (Event below); the client keeps that one connection while it runs.
namespace zarvo::TunnelServiceProtocol {

inline constexpr auto defaultSocketPath = "/run/com.tessarivane.vpn.client.tunnel.sock";
// The systemd unit that listens there and starts the service; the service stops with it.
inline constexpr auto socketUnit = "com.tessarivane.vpn.client.tunnel.socket";

namespace Method {
inline constexpr QLatin1StringView load { "load" }; // -> "configuration" (absent when none), "status"
inline constexpr QLatin1StringView save { "save" }; // "configuration"
inline constexpr QLatin1StringView remove { "remove" }; // stops the caller's tunnel first
inline constexpr QLatin1StringView start { "start" }; // "options": {"username", "password"}
inline constexpr QLatin1StringView stop { "stop" };
inline constexpr QLatin1StringView status { "status" }; // -> "status", "reason" as in the status event
inline constexpr QLatin1StringView message { "message" }; // "message": base64 -> "reply": base64
inline constexpr QLatin1StringView readLog { "readLog" }; // -> "log": the newest part of the caller's tunnel log
inline constexpr QLatin1StringView subscribe { "subscribe" }; // -> "status" (and the totals when running), then events
// -> OpenVPNOffer's members. A service older than this answers unknown_method.
inline constexpr QLatin1StringView capability { "capability" };
} // namespace Method

// Pushed frames: {"event": name, ...}.
namespace Event {
// "status": n; "reason" while reasserting (why openvpn reconnects: "ping-restart", "connection-reset", a socket
// error ...) and with a disconnected status that no stop asked for (why the tunnel ended)
inline constexpr QLatin1StringView status { "status" };
inline constexpr QLatin1StringView traffic { "traffic" }; // "bytesIn", "bytesOut": totals since the tunnel began
inline constexpr QLatin1StringView log { "log" }; // "line": one line of the tunnel log, as written
} // namespace Event

// The saved configuration of one user, as the platform's tunnel provider manager holds it.
struct SavedConfiguration
{
    QString providerBundleIdentifier;
    QString serverAddress;
    QVariantMap providerConfiguration;
    QString localizedDescription;
    bool enabled = false;
    bool onDemandEnabled = false;

    bool operator==(const SavedConfiguration&) const = default;

    QJsonObject toJson() const;
    // Nothing when a field is missing or of the wrong type.
    static std::optional<SavedConfiguration> fromJson(const QJsonObject& object);
};

// What the service's openvpn offers: its own first line of "--version", and the TLS key-exchange groups it can
// use with the OpenSSL providers the service loads into it.
struct OpenVPNOffer
{
    QString version;
    QStringList tlsGroups;

    bool operator==(const OpenVPNOffer&) const = default;

    // {"openvpn": version, "tlsGroups": [names]}, members of a reply.
    QJsonObject toJson() const;
    // Nothing when a member is missing or of the wrong type.
    static std::optional<OpenVPNOffer> fromJson(const QJsonObject& object);
};

QJsonObject statusEvent(int status, const QString& reason = {});
QJsonObject trafficEvent(quint64 bytesIn, quint64 bytesOut);
QJsonObject logEvent(const QString& line);

// The byte totals ("bytesIn", "bytesOut") of a traffic event or a status reply; nothing when either is missing or not a
// whole number >= 0.
std::optional<std::pair<quint64, quint64>> trafficTotals(const QJsonObject& frame);

} // namespace zarvo::TunnelServiceProtocol

namespace zarvo {

// The platform's VPN status numbers, which log lines print as they are: the tunnel service's own account of the
// tunnel, pushed over its link. The client's views read ConnectionState, onto which the view-model maps these.
enum class NEVPNStatus {
    invalid = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5
};

// Invalid or disconnected.
inline bool isStopped(NEVPNStatus status)
{
    return status == NEVPNStatus::invalid || status == NEVPNStatus::disconnected;
}

// A status number from the wire; nothing outside 0..5.
std::optional<NEVPNStatus> statusFromNumber(int number);

} // namespace zarvo
