#pragma once

#include <functional>

#include "ZarvoClient/Accounts/AccountRecord.h"
#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Components/ConnectionState.h"
#include "ZarvoClient/UI/Features/Transfer/DriveTexts.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace zarvo {

// The view-model's state the Share page reads and the two send properties it writes; the shell shows the
// waiting and declined overlays from those. Main thread only.
class ShareViewModel
{
public:
    virtual ~ShareViewModel() = default;

    virtual ConnectionState connectionState() const = 0;
    // The relay's users, the direct mode's recipients.
    virtual QList<TransferPeer> transferPeers() const = 0;
    virtual std::optional<PeerFile> pendingSend() const = 0;
    virtual void setPendingSend(const std::optional<PeerFile>& send) = 0;
    virtual void setDeclinedSend(const std::optional<PeerFile>& send) = 0;
    virtual std::optional<AccountRecord> activeAccount() const = 0;
    virtual std::optional<DriveTexts::SelectedProfile> selectedProfile() const = 0;
};

// Shows the company drive's web pages; main thread.
class DriveWindowOpener
{
public:
    // Why the drive could not be shown, in words with a next step; called on the main thread, perhaps later.
    using Failed = std::function<void(const QString& problem)>;

    virtual ~DriveWindowOpener() = default;

    virtual void open(const QUrl& address, Failed failed) = 0;
};

} // namespace zarvo
