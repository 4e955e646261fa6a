#include "ZarvoClient/UI/Shell/ModelShareViewModel.h"

#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"
#include "ZarvoClient/UI/Model/AppModel.h"

namespace zarvo {

ModelShareViewModel::ModelShareViewModel(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
}

void ModelShareViewModel::feed(FilesPageModel& page)
{
    connect(&m_model.connection(), &ConnectionViewModel::connectionStateChanged, &page,
        &FilesPageModel::connectionStateChanged);
    connect(
        &m_model.transfer(), &TransferViewModel::transferPeersChanged, &page, &FilesPageModel::transferStateChanged);
    connect(&m_model.transfer(), &TransferViewModel::pendingSendChanged, &page, &FilesPageModel::transferStateChanged);
}

ConnectionState ModelShareViewModel::connectionState() const
{
    return m_model.connection().connectionState();
}

QList<TransferPeer> ModelShareViewModel::transferPeers() const
{
    return m_model.transfer().transferPeers();
}

std::optional<PeerFile> ModelShareViewModel::pendingSend() const
{
    return m_model.transfer().pendingSend();
}

void ModelShareViewModel::setPendingSend(const std::optional<PeerFile>& send)
{
    m_model.transfer().setPendingSend(send);
}

void ModelShareViewModel::setDeclinedSend(const std::optional<PeerFile>& send)
{
    m_model.transfer().setDeclinedSend(send);
}

std::optional<AccountRecord> ModelShareViewModel::activeAccount() const
{
    return m_model.accounts().activeAccount();
}

std::optional<DriveTexts::SelectedProfile> ModelShareViewModel::selectedProfile() const
{
    const std::optional<ProfileRecord>& profile = m_model.accounts().selectedProfile();
    if (!profile)
        return std::nullopt;
    return DriveTexts::SelectedProfile { profile->name, profile->profile };
}

} // namespace zarvo
