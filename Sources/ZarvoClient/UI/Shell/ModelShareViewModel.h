#pragma once

#include "ZarvoClient/UI/Features/Transfer/ShareViewModel.h"

#include <QObject>

namespace zarvo {

class AppModel;
class FilesPageModel;

// The Share page's view of the view-models: the transfer's state and its two send properties, the connection
// and the account it asks the drive for; tells the page's model when the connection or the transfer state
// changed. GUI thread only.
class ModelShareViewModel final : public QObject, public ShareViewModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelShareViewModel)

public:
    // The model must outlive this.
    explicit ModelShareViewModel(AppModel& model, QObject* parent = nullptr);

    // From now on the page's model hears of the changes it draws from. It must outlive this.
    void feed(FilesPageModel& page);

    ConnectionState connectionState() const override;
    QList<TransferPeer> transferPeers() const override;
    std::optional<PeerFile> pendingSend() const override;
    void setPendingSend(const std::optional<PeerFile>& send) override;
    void setDeclinedSend(const std::optional<PeerFile>& send) override;
    std::optional<AccountRecord> activeAccount() const override;
    std::optional<DriveTexts::SelectedProfile> selectedProfile() const override;

private:
    AppModel& m_model;
};

} // namespace zarvo
