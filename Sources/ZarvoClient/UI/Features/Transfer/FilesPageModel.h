#pragma once

#include "ZarvoClient/Core/DriveUsage.h"
#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoClient/Core/TransferProgress.h"
#include "ZarvoClient/UI/Features/Transfer/DriveWindowOpener.h"
#include "ZarvoClient/UI/Features/Transfer/RecipientListModel.h"
#include "ZarvoClient/UI/Features/Transfer/SendMode.h"
#include "ZarvoClient/UI/Features/Transfer/SharePageError.h"
#include "ZarvoClient/UI/Features/Transfer/ShareServices.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <expected>
#include <optional>

namespace zarvo {

// The Share page's state and its operations: the drive users and usage kept fresh while the page is shown,
// the chosen file and recipients, and the send to the company drive or to each colleague. The page draws
// from it; tests drive it without a window. Main thread only.
class FilesPageModel final : public QObject
{
    Q_OBJECT

public:
    struct Timings
    {
        std::chrono::milliseconds refresh { std::chrono::seconds(5) };
        // How long a finished send's progress stays.
        std::chrono::milliseconds progressLinger { 1500 };
    };

    // The view-model gives the connection, the relay's users and the send waiting for an answer; the page
    // reaches the transfer through `services` (the view-model itself, or a stand-in in tests).
    FilesPageModel(TransferViewModel& viewModel, ShareServices& services, DriveWindowOpener& driveWindow,
        QObject* parent = nullptr);
    FilesPageModel(TransferViewModel& viewModel, ShareServices& services, DriveWindowOpener& driveWindow,
        Timings timings, QObject* parent = nullptr);

    bool isConnected() const;
    const QList<TransferPeer>& peers() const { return m_peers; }
    const QSet<QString>& selectedPeers() const { return m_selectedPeers; }
    const std::optional<QString>& filePath() const { return m_filePath; }
    // The chosen file's size, once read off the GUI thread; none while unknown or when the file is not there.
    std::optional<qint64> fileSize() const { return m_fileSize; }
    const std::optional<TransferProgress>& progress() const { return m_progress; }
    // The last action's failure, until the next file or send.
    const std::optional<SharePageError>& error() const { return m_error; }
    const std::optional<DriveUsage>& drive() const { return m_drive; }
    bool isLoading() const { return m_isLoading; }
    SendMode sendMode() const { return m_sendMode; }
    RecipientTab recipientTab() const { return m_recipientTab; }
    bool isOpeningDrive() const { return m_isOpeningDrive; }

    // The relay's users in direct mode, the drive users in drive mode.
    QList<TransferPeer> recipientRows() const;
    // The same rows with their selection, kept in step with each change.
    RecipientListModel& recipients() { return m_recipients; }
    // The legend's first entry: some relay user is ready for QKD.
    bool anyQKDReady() const;
    bool canSend() const;
    bool isLocked(RecipientTab tab) const { return tab == RecipientTab::groups; }

    // A change refreshes the lists.
    void setSendMode(SendMode mode);
    // Locked tabs are never chosen.
    void setRecipientTab(RecipientTab tab);
    void toggleRecipient(const QString& commonname);
    // The user confirmed a file in the chooser; its size follows.
    void chooseFile(const QString& path);

    // While shown, the lists refresh at once and then every 5 s.
    void setShown(bool shown);
    // One refresh at a time; a refresh asked for while one runs is dropped.
    void hydrate();
    void send();
    void openCompanyDrive();

signals:
    void changed();

private:
    // The view-model's connection changed: reaching "connected" refreshes at once.
    void connectionStateChanged();
    void sendToDrive(const QString& path, const QList<TransferPeer>& recipients);
    void sendDirect(const QString& path, const QList<TransferPeer>& recipients, qsizetype index);
    void finishSend();
    // The window's address, or why there is none.
    static std::expected<QUrl, SharePageError> driveAddress(const ShareServices::DriveAddress& answer);

    TransferViewModel& m_viewModel;
    ShareServices& m_services;
    DriveWindowOpener& m_driveWindow;
    const Timings m_timings;
    QTimer m_refresh;
    RecipientListModel m_recipients;

    QList<TransferPeer> m_peers;
    QSet<QString> m_selectedPeers;
    std::optional<QString> m_filePath;
    std::optional<qint64> m_fileSize;
    std::optional<TransferProgress> m_progress;
    std::optional<SharePageError> m_error;
    std::optional<DriveUsage> m_drive;
    bool m_isLoading = false;
    SendMode m_sendMode = SendMode::direct;
    RecipientTab m_recipientTab = RecipientTab::users;
    bool m_isOpeningDrive = false;
    // Counts sends, so a finished send's delayed clearing leaves a later send's progress alone.
    quint64 m_sendGeneration = 0;
};

} // namespace zarvo
