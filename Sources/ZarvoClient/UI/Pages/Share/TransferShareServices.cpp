/*
 * Passes the Share page's requests on to three back-end objects, which are held by reference and
 * must outlive this one. The two drive lookups return plain values, so onPool runs them on m_pool
 * and wraps the result in a future. The other requests hand back the future the back end gives
 * them.
 */
#include "ZarvoClient/UI/Pages/Share/TransferShareServices.h"

#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Transfer/TunnelServices.h"

#include <QPromise>

#include <memory>

namespace zarvo {

namespace {

// The promise is shared because QPromise can be moved but not copied, and holding it by pointer
// keeps the lambda copyable. It lives until the job has delivered its result.
template <typename Result, typename Job> QFuture<Result> onPool(QThreadPool& pool, Job job)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
    return future;
}

} // namespace

TransferShareServices::TransferShareServices(
    QKDControl& control, TransferRequests& requests, TunnelServices& tunnelServices)
    : m_control(control)
    , m_requests(requests)
    , m_tunnelServices(tunnelServices)
{
}

TransferShareServices::~TransferShareServices()
{
    // Queued jobs capture this and use m_tunnelServices, so destruction blocks here until they
    // have all finished.
    m_pool.waitForDone();
}

QFuture<QList<TransferPeer>> TransferShareServices::activePeers()
{
    return m_control.activePeers();
}

QFuture<ShareServices::DriveDetails> TransferShareServices::driveDetails()
{
    return onPool<DriveDetails>(m_pool, [this] { return m_tunnelServices.driveDetails(); });
}

QFuture<ShareServices::DriveAddress> TransferShareServices::companyDriveURL(
    const QString& username, const QString& deviceID)
{
    // The strings are captured by value, since the job may run after the caller's references have
    // gone.
    return onPool<DriveAddress>(
        m_pool, [this, username, deviceID] { return m_tunnelServices.companyDriveURL(username, deviceID); });
}

QFuture<ShareServices::Upload> TransferShareServices::uploadToSharedDrive(
    const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups)
{
    return m_control.uploadToSharedDrive(filePath, recipients, groups);
}

QFuture<ShareServices::Send> TransferShareServices::requestSend(
    const TransferPeer& peer, const QString& filePath, bool useQKD, ProgressHandler onProgress)
{
    return m_requests.requestSend(peer, filePath, useQKD, std::move(onProgress));
}

void TransferShareServices::cancelActiveTransfer()
{
    m_requests.cancelActiveTransfer();
}

void TransferShareServices::cancelPendingSend()
{
    m_requests.cancelPendingSend();
}

} // namespace zarvo
