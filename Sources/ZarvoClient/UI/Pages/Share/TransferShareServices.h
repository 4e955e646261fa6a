#pragma once

#include "ZarvoClient/UI/Pages/Share/ShareServices.h"

#include <QThreadPool>

namespace zarvo {

class QKDControl;
class TransferRequests;
class TunnelServices;

// The Share page's services over the transfer back end; the in-tunnel calls wait on a pool of their own.
class TransferShareServices final : public ShareServices
{
public:
    TransferShareServices(QKDControl& control, TransferRequests& requests, TunnelServices& tunnelServices);
    ~TransferShareServices() override;

    QFuture<QList<TransferPeer>> activePeers() override;
    QFuture<DriveDetails> driveDetails() override;
    QFuture<DriveAddress> companyDriveURL(const QString& username, const QString& deviceID) override;
    QFuture<Upload> uploadToSharedDrive(
        const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups) override;
    QFuture<Send> requestSend(
        const TransferPeer& peer, const QString& filePath, bool useQKD, ProgressHandler onProgress) override;

    // The transfer overlays' cancel buttons.
    void cancelActiveTransfer();
    void cancelPendingSend();

private:
    QKDControl& m_control;
    TransferRequests& m_requests;
    TunnelServices& m_tunnelServices;
    QThreadPool m_pool;
};

} // namespace zarvo
