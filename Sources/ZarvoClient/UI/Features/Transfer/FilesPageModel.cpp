#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"

#include "ZarvoClient/UI/Features/Transfer/WhenReady.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include <variant>

namespace zarvo {

namespace {

bool isCode(const TransferFailure& failure, QKDControlError::Code code)
{
    const auto* negotiation = std::get_if<QKDControlError>(&failure.error);
    return negotiation && negotiation->code == code;
}

} // namespace

FilesPageModel::FilesPageModel(
    TransferViewModel& viewModel, ShareServices& services, DriveWindowOpener& driveWindow, QObject* parent)
    : FilesPageModel(viewModel, services, driveWindow, Timings {}, parent)
{
}

FilesPageModel::FilesPageModel(TransferViewModel& viewModel, ShareServices& services, DriveWindowOpener& driveWindow,
    Timings timings, QObject* parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_services(services)
    , m_driveWindow(driveWindow)
    , m_timings(timings)
{
    m_refresh.setInterval(m_timings.refresh);
    connect(&m_refresh, &QTimer::timeout, this, &FilesPageModel::hydrate);
    connect(&m_viewModel, &TransferViewModel::connectionStateChanged, this, &FilesPageModel::connectionStateChanged);
    connect(&m_viewModel, &TransferViewModel::transferPeersChanged, this, &FilesPageModel::changed);
    connect(&m_viewModel, &TransferViewModel::pendingSendChanged, this, &FilesPageModel::changed);
    connect(this, &FilesPageModel::changed, this, [this] { m_recipients.setRows(recipientRows(), m_selectedPeers); });
    m_recipients.setRows(recipientRows(), m_selectedPeers);
}

bool FilesPageModel::isConnected() const
{
    return m_viewModel.connectionState() == ConnectionState::connected;
}

QList<TransferPeer> FilesPageModel::recipientRows() const
{
    return m_sendMode == SendMode::direct ? m_viewModel.transferPeers() : m_peers;
}

bool FilesPageModel::anyQKDReady() const
{
    const QList<TransferPeer> peers = m_viewModel.transferPeers();
    return std::any_of(peers.begin(), peers.end(), [](const TransferPeer& peer) { return peer.qkdReady; });
}

bool FilesPageModel::canSend() const
{
    return m_filePath && !m_selectedPeers.isEmpty() && !m_viewModel.pendingSend()
        && !(m_progress && !m_progress->finished);
}

void FilesPageModel::setSendMode(SendMode mode)
{
    if (mode == m_sendMode)
        return;
    m_sendMode = mode;
    emit changed();
    hydrate();
}

void FilesPageModel::setRecipientTab(RecipientTab tab)
{
    if (isLocked(tab) || tab == m_recipientTab)
        return;
    m_recipientTab = tab;
    emit changed();
}

void FilesPageModel::toggleRecipient(const QString& commonname)
{
    if (!m_selectedPeers.remove(commonname))
        m_selectedPeers.insert(commonname);
    emit changed();
}

void FilesPageModel::chooseFile(const QString& path)
{
    m_filePath = path;
    m_fileSize.reset();
    m_error.reset();
    emit changed();
    whenReady(m_viewModel.sizeOf(path), this, [this, path](std::optional<qint64> size) {
        if (m_filePath != path)
            return;
        m_fileSize = size;
        emit changed();
    });
}

void FilesPageModel::setShown(bool shown)
{
    if (!shown) {
        m_refresh.stop();
        return;
    }
    if (m_refresh.isActive())
        return;
    hydrate();
    m_refresh.start();
}

void FilesPageModel::hydrate()
{
    if (!isConnected() || m_isLoading)
        return;
    m_isLoading = true;
    emit changed();
    whenReady(m_services.activePeers(), this, [this](const QList<TransferPeer>& peers) {
        m_peers = peers;
        emit changed();
        whenReady(m_services.driveDetails(), this, [this](const ShareServices::DriveDetails& details) {
            m_drive = details.value_or(std::nullopt);
            m_isLoading = false;
            emit changed();
        });
    });
}

void FilesPageModel::send()
{
    if (!m_filePath)
        return;
    m_error.reset();
    ++m_sendGeneration;
    QList<TransferPeer> recipients;
    for (const TransferPeer& candidate : recipientRows())
        if (m_selectedPeers.contains(candidate.commonname))
            recipients.append(candidate);
    const QString path = *m_filePath;
    emit changed();
    if (m_sendMode == SendMode::drive)
        sendToDrive(path, recipients);
    else
        sendDirect(path, recipients, 0);
}

void FilesPageModel::sendToDrive(const QString& path, const QList<TransferPeer>& recipients)
{
    const QFileInfo file(path);
    const qint64 size = m_fileSize.value_or(0);
    m_progress = TransferProgress { file.fileName(), 0, size, QStringLiteral("the company drive"),
        QStringLiteral("send"), false, std::nullopt };
    emit changed();
    whenReady(m_services.uploadToSharedDrive(path, recipients, {}), this,
        [this, name = file.fileName(), size](const ShareServices::Upload& result) {
            if (result) {
                if (m_progress) {
                    m_progress->bytesTransferred = size;
                    m_progress->finished = true;
                }
                m_viewModel.notify(
                    Severity::success, QStringLiteral("Uploaded ") + name + QStringLiteral(" to the company drive."));
            } else {
                m_error = SharePageError { SharePageError::Code::uploadFailed, result.error(), {} };
                m_progress.reset();
            }
            finishSend();
        });
}

void FilesPageModel::sendDirect(const QString& path, const QList<TransferPeer>& recipients, qsizetype index)
{
    if (index >= recipients.size()) {
        finishSend();
        return;
    }
    const QString name = recipients[index].displayName();
    const PeerFile sending { name, QFileInfo(path).fileName() };
    m_viewModel.setPendingSend(sending);
    emit changed();
    const QPointer<FilesPageModel> self(this);
    auto onProgress = [self](const TransferProgress& progress) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, progress] {
                if (!self)
                    return;
                self->m_viewModel.setPendingSend(std::nullopt);
                self->m_progress = progress;
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    whenReady(m_services.requestSend(recipients[index], path, onProgress), this,
        [this, path, recipients, index, sending](const ShareServices::Send& result) {
            m_viewModel.setPendingSend(std::nullopt);
            if (!result) {
                if (isCode(result.error(), QKDControlError::Code::refused))
                    m_viewModel.setDeclinedSend(sending);
                else if (!isCode(result.error(), QKDControlError::Code::interrupted))
                    m_error = SharePageError { SharePageError::Code::sendFailed, result.error(), sending.peer };
            }
            emit changed();
            sendDirect(path, recipients, index + 1);
        });
}

void FilesPageModel::finishSend()
{
    m_selectedPeers.clear();
    m_filePath.reset();
    m_fileSize.reset();
    emit changed();
    QTimer::singleShot(m_timings.progressLinger, this, [this, generation = m_sendGeneration] {
        if (generation != m_sendGeneration)
            return;
        m_progress.reset();
        emit changed();
    });
}

void FilesPageModel::openCompanyDrive()
{
    if (m_isOpeningDrive)
        return;
    m_isOpeningDrive = true;
    emit changed();
    const std::optional<AccountRecord> account = m_viewModel.activeAccount();
    const QString username = DriveTexts::userName(m_viewModel.selectedProfile(), account);
    whenReady(m_services.companyDriveURL(username, account ? account->deviceID : QString()), this,
        [this](const ShareServices::DriveAddress& answer) {
            const std::expected<QUrl, SharePageError> address = driveAddress(answer);
            if (!address)
                m_error = address.error();
            else
                m_driveWindow.open(*address, [self = QPointer(this)](const QString& problem) {
                    if (!self)
                        return;
                    self->m_error = SharePageError { SharePageError::Code::driveWindowFailed, problem, {} };
                    emit self->changed();
                });
            m_isOpeningDrive = false;
            emit changed();
        });
}

std::expected<QUrl, SharePageError> FilesPageModel::driveAddress(const ShareServices::DriveAddress& answer)
{
    if (!answer)
        return std::unexpected(SharePageError { SharePageError::Code::driveUnreachable, answer.error(), {} });
    if (!*answer)
        return std::unexpected(SharePageError { SharePageError::Code::driveAddressUnavailable, {}, {} });
    return **answer;
}

void FilesPageModel::connectionStateChanged()
{
    emit changed();
    if (isConnected())
        hydrate();
}

} // namespace zarvo
