#pragma once

#include "ZarvoClient/UI/Features/Transfer/TransferServices.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace zarvo::test {

// The transfer view-model's back end: a record of what it was told, and a small drive that answers at once
// or, once held, only as the test lets each call through. Drive calls come on the model's queue.
class RecordingTransferServices final : public TransferServices
{
public:
    struct Calls
    {
        QList<std::tuple<QUuid, bool, std::optional<QString>>> transferAnswers;
        QList<QUuid> withdrawals;
        int activeCancels = 0;
        int pendingCancels = 0;
        int driveCalls = 0; // answered
        int driveCallsOnGUIThread = 0;
    };

    Calls calls() const
    {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // From now on every drive call waits until releaseDrive() lets it through.
    void holdDrive() { m_holdDrive = true; }
    void releaseDrive(int calls = 1) { m_driveGate.release(calls); }

    void respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) override
    {
        record([&](Calls& calls) { calls.transferAnswers.append({ id, accepted, folder }); });
    }
    void withdrawTransferConsent(const QUuid& id) override
    {
        record([&](Calls& calls) { calls.withdrawals.append(id); });
    }
    QFuture<QList<TransferPeer>> activePeers() override { return QtFuture::makeReadyFuture(QList<TransferPeer> {}); }
    QFuture<ShareServices::Upload> uploadToSharedDrive(
        const QString&, const QList<TransferPeer>&, const QStringList&) override
    {
        return QtFuture::makeReadyFuture(ShareServices::Upload(QString()));
    }
    QFuture<ShareServices::Send> requestSend(
        const TransferPeer&, const QString&, ShareServices::ProgressHandler) override
    {
        return QtFuture::makeReadyFuture(ShareServices::Send());
    }
    ShareServices::DriveDetails driveDetails() override
    {
        driveCall();
        return std::optional(DriveUsage { 3, 10 });
    }
    ShareServices::DriveAddress companyDriveURL(const QString& username, const QString& deviceID) override
    {
        driveCall();
        return std::optional(QUrl(QStringLiteral("https://drive.test/") + username + QLatin1Char('/') + deviceID));
    }
    void cancelActiveTransfer() override
    {
        record([](Calls& calls) { ++calls.activeCancels; });
    }
    void cancelPendingSend() override
    {
        record([](Calls& calls) { ++calls.pendingCancels; });
    }

private:
    void driveCall()
    {
        const bool onGUIThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (m_holdDrive)
            m_driveGate.acquire();
        record([&](Calls& calls) {
            ++calls.driveCalls;
            calls.driveCallsOnGUIThread += onGUIThread ? 1 : 0;
        });
    }
    template <typename Change> void record(Change change)
    {
        QMutexLocker lock(&m_lock);
        change(m_calls);
    }

    mutable QMutex m_lock;
    Calls m_calls;
    std::atomic<bool> m_holdDrive = false;
    QSemaphore m_driveGate;
};

} // namespace zarvo::test
