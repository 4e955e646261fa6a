#pragma once

#include "ZarvoClient/UI/Features/Transfer/ShareServices.h"
#include "ZarvoClient/UI/Features/Transfer/ShareViewModel.h"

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
        bool useQKD = false;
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
        const TransferPeer& peer, const QString& filePath, bool useQKD, ProgressHandler onProgress) override
    {
        return sends.emplace_back(Send { peer, filePath, useQKD, std::move(onProgress), {} }).call.start();
    }

    std::vector<PendingCall<QList<TransferPeer>>> peerCalls;
    std::vector<PendingCall<DriveDetails>> detailCalls;
    std::vector<Address> addresses;
    std::vector<Upload> uploads;
    std::vector<Send> sends;
};

class FakeShareViewModel final : public ShareViewModel
{
public:
    ConnectionState connectionState() const override { return state; }
    QList<TransferPeer> transferPeers() const override { return relayPeers; }
    std::optional<PeerFile> pendingSend() const override { return pending; }
    void setPendingSend(const std::optional<PeerFile>& send) override { pending = send; }
    void setDeclinedSend(const std::optional<PeerFile>& send) override { declined = send; }
    std::optional<AccountRecord> activeAccount() const override { return account; }
    std::optional<DriveTexts::SelectedProfile> selectedProfile() const override { return profile; }

    ConnectionState state = ConnectionState::connected;
    QList<TransferPeer> relayPeers;
    std::optional<PeerFile> pending;
    std::optional<PeerFile> declined;
    std::optional<AccountRecord> account;
    std::optional<DriveTexts::SelectedProfile> profile;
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
