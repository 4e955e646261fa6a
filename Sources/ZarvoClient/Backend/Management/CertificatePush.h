#pragma once

#include "ZarvoFoundation/GenerationGate.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

namespace zarvo {

struct AccountRecord;
class ProfileGateways;
class Notifier;
class ServerSocket;
class TunnelTeardown;

// A VPN profile pushed by the server for the socket's account: written as received (owner-only) after a
// running tunnel on the old one has stopped, with the two-factor image and the account's gateway list.
// Only the newest push for the account the socket still serves writes anything.
class CertificatePush final
{
public:
    struct Push
    {
        QString email;
        QString company;
        QString profile;
        std::optional<QString> qrcode;
        std::optional<QStringList> gateways;
        std::uint64_t token = 0;
    };

    CertificatePush(ServerSocket& socket, TunnelTeardown& tunnel, ProfileGateways& gateways, Notifier& notifier,
        const std::atomic<bool>& retired);

    // On the socket's thread: takes the push and makes it the newest; none when the frame carries no "ovpn" text.
    std::optional<Push> accept(const QJsonObject& frame);
    // Off the socket's thread; blocks while a running tunnel stops.
    void apply(const Push& push);

private:
    bool isCurrent(const Push& push) const;
    void write(const Push& push, const AccountRecord& account, const QString& path);
    void applyGateways(const Push& push, const AccountRecord& account, const QString& path);

    ServerSocket& m_socket;
    TunnelTeardown& m_tunnel;
    ProfileGateways& m_gateways;
    Notifier& m_notifier;
    const std::atomic<bool>& m_retired;
    GenerationGate m_generation;
};

} // namespace zarvo
