#pragma once

#include "ZarvoClient/Core/RDPConsentRequest.h"
#include "ZarvoClient/RemoteDesktop/RDPPeer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <variant>

// The frames spoken with the remote-desktop broker. Sent: "request_session", "session_response", "end_session".
// Received: "session_request" {session_id, from_device_id, from_email, from_company, expires_at (ISO 8601)},
// "session_started" {session_id} and "peers" {peers: [peer objects]}.
namespace zarvo::BrokerFrames {

QJsonObject requestSession(const QString& targetDeviceID);
QJsonObject sessionResponse(const QString& sessionID, bool accept);
QJsonObject endSession(const QString& sessionID);

struct SessionStarted
{
    QString sessionID;
};
// monostate: not a frame of the broker, or one missing a field; such frames are ignored.
using Inbound = std::variant<std::monostate, RDPConsentRequest, SessionStarted, QList<RDPPeer>>;

Inbound parse(const QByteArray& frame);

} // namespace zarvo::BrokerFrames
