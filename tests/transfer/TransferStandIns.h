#pragma once

// What a transfer client needs around it and the transfer tests leave empty: no device facts, one fixed tunnel
// address, a drive that is not reached. Shared by the in-process clients and the scripted peer program.

#include "ZarvoClient/Backend/Transfer/DeviceDetails.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPCalls.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>

namespace zarvo::test {

class EmptyDeviceDetails final : public DeviceDetails
{
public:
    QJsonObject payload() override { return {}; }
    QJsonArray applications() override { return {}; }
};

class FixedTunnelAddress final : public TunnelAddresses
{
public:
    explicit FixedTunnelAddress(QString address)
        : m_address(std::move(address))
    {
    }
    std::optional<QString> tunnelIPv4(const QString&) override { return m_address; }
    std::optional<QString> anyTunnelIPv4() override { return m_address; }

private:
    QString m_address;
};

class NoDriveHTTP final : public DriveHTTPCalls
{
public:
    QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> activeUsers() override
    {
        return QtFuture::makeReadyFuture(std::expected<QList<TransferPeer>, DriveHTTPError>(
            std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} })));
    }
    QFuture<std::expected<QString, DriveHTTPError>> upload(const QString&, const DriveUploadFields&) override
    {
        return QtFuture::makeReadyFuture(std::expected<QString, DriveHTTPError>(
            std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} })));
    }
};

} // namespace zarvo::test
