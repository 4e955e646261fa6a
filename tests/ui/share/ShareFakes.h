#pragma once

#include "RecordingTransferServices.h"
#include "ZarvoClient/UI/Features/Transfer/DriveWindowOpener.h"
#include "ZarvoClient/UI/Features/Transfer/ShareServices.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

#include <QPromise>

#include <memory>

namespace zarvo::test {

// A call whose answer the test gives later.
template <typename Result> struct PendingCall
{
    std::shared_ptr<QPromise<Result>> promise = std::make_shared<QPromise<Result>>();

    QFuture<Result> start()
    {
        promise->start();
        return promise->future();
    }
    void finish(Result result)
    {
        promise->addResult(std::move(result));
        promise->finish();
    }
};

class RecordingShareServices final : public ShareServices
{
public:
    struct Upload
    {
        QString filePath;
        QList<TransferPeer> recipients;
        QStringList groups;
        PendingCall<ShareServices::Upload> call;
    };
    struct Send
    {
        TransferPeer peer;
        QString filePath;
        ProgressHandler onProgress;
        PendingCall<ShareServices::Send> call;
    };
    struct Address
    {
        QString username;
        QString deviceID;
        PendingCall<DriveAddress> call;
    };

    QFuture<QList<TransferPeer>> activePeers() override { return peerCalls.emplace_back().start(); }
    QFuture<DriveDetails> driveDetails() override { return detailCalls.emplace_back().start(); }
    QFuture<DriveAddress> companyDriveURL(const QString& username, const QString& deviceID) override
    {
        return addresses.emplace_back(Address { username, deviceID, {} }).call.start();
    }
    QFuture<ShareServices::Upload> uploadToSharedDrive(
        const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups) override
    {
        return uploads.emplace_back(Upload { filePath, recipients, groups, {} }).call.start();
    }
    QFuture<ShareServices::Send> requestSend(
        const TransferPeer& peer, const QString& filePath, ProgressHandler onProgress) override
    {
        return sends.emplace_back(Send { peer, filePath, std::move(onProgress), {} }).call.start();
    }

    std::vector<PendingCall<QList<TransferPeer>>> peerCalls;
    std::vector<PendingCall<DriveDetails>> detailCalls;
    std::vector<Address> addresses;
    std::vector<Upload> uploads;
    std::vector<Send> sends;
};

// The transfer view-model as the Share page meets it: connected, with the relay's users the test gives.
struct SharePageViewModel
{
    SharePageViewModel() { viewModel.setConnectionState(ConnectionState::connected); }

    void showRelayPeers(const QList<TransferPeer>& peers) { viewModel.handle(AppEvents::peersUpdated { peers }); }

    // The page itself reaches the drive through RecordingShareServices, so nothing here is asked.
    RecordingTransferServices services;
    TransferViewModel viewModel { services };
};

class RecordingDriveWindow final : public DriveWindowOpener
{
public:
    void open(const QUrl& address, Failed failed) override
    {
        opened.append(address);
        failures.append(std::move(failed));
    }

    QList<QUrl> opened;
    QList<Failed> failures;
};

} // namespace zarvo::test
