#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/OffMain.h"

#include <QByteArray>
#include <QFileInfo>
#include <QPointer>

namespace zarvo {

AccountsViewModel::AccountsViewModel(AccountsServices& services, Steps steps, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_steps(std::move(steps))
{
    for (auto changed : { &AccountsViewModel::activeAccountChanged, &AccountsViewModel::selectedProfileChanged,
             &AccountsViewModel::totpSetupImageChanged })
        connect(this, changed, this, &AccountsViewModel::checkTOTPSetup);
}

AccountsViewModel::~AccountsViewModel() = default;

void AccountsViewModel::setMfaPromptProfile(const std::optional<ProfileRecord>& value)
{
    update(m_mfaPromptProfile, value, &AccountsViewModel::mfaPromptProfileChanged);
}

void AccountsViewModel::setTotpSetupImage(const QImage& value)
{
    update(m_totpSetupImage, value, &AccountsViewModel::totpSetupImageChanged);
}

void AccountsViewModel::setAccountError(const std::optional<AccountError>& value)
{
    update(m_accountError, value, &AccountsViewModel::accountErrorChanged);
}

void AccountsViewModel::loadAccounts(const StartupPayload& payload)
{
    // The active account first: on a returning launch the start-up screen takes the gate's place before the
    // gate hears of the accounts, so it makes no rows nobody sees.
    update(m_activeAccount, payload.activeAccount, &AccountsViewModel::activeAccountChanged);
    update(m_profiles, payload.profiles, &AccountsViewModel::profilesChanged);
    update(m_accounts, payload.accounts, &AccountsViewModel::accountsChanged);
    m_accountList.setAccounts(m_accounts, m_activeAccount, payload.companyAliases);
}

void AccountsViewModel::loadProfile(const StartupPayload& payload)
{
    update(m_selectedProfile, payload.selectedProfile, &AccountsViewModel::selectedProfileChanged);
}

void AccountsViewModel::selectAccount(const AccountRecord& account)
{
    if (m_isSwitchingAccount)
        return;
    if (m_activeAccount && m_activeAccount->id() == account.id()) {
        m_steps.enter({});
        return;
    }
    update(m_isSwitchingAccount, true, &AccountsViewModel::isSwitchingAccountChanged);
    update(m_accountError, std::optional<AccountError> {}, &AccountsViewModel::accountErrorChanged);
    m_steps.stopTunnel([this, account](bool mayChange) {
        if (!mayChange) {
            update(m_isSwitchingAccount, false, &AccountsViewModel::isSwitchingAccountChanged);
            return;
        }
        offMain(
            this, m_workQueue, [&services = m_services, account] { return services.setActiveAccount(account); },
            [this](bool switched) {
                if (!switched) {
                    update(m_accountError, std::optional(AccountError { AccountError::Code::switchFailed, {} }),
                        &AccountsViewModel::accountErrorChanged);
                    update(m_isSwitchingAccount, false, &AccountsViewModel::isSwitchingAccountChanged);
                    return;
                }
                m_services.connectActiveAccount();
                EventBus::shared().publish(AppEvents::refreshAppVariables {});
                m_steps.reload([this] {
                    m_steps.enter([self = QPointer(this)] {
                        if (self)
                            self->update(
                                self->m_isSwitchingAccount, false, &AccountsViewModel::isSwitchingAccountChanged);
                    });
                });
            });
    });
}

void AccountsViewModel::enrollAccount(
    const QString& email, const QString& enrollmentToken, const QString& companyName, EnrollmentDone done)
{
    const auto enroll = [this, email, enrollmentToken, companyName, done] {
        offMain(
            this, m_workQueue,
            [&services = m_services, email, enrollmentToken, companyName] {
                return services.enroll(email, enrollmentToken, companyName);
            },
            [done](const std::expected<EnrollmentResult, EnrollmentError>& result) {
                if (result)
                    done(*result);
                else
                    done(std::unexpected(EnrollmentFailure::from(result.error())));
            });
    };
    if (!m_activeAccount) {
        enroll();
        return;
    }
    m_steps.stopTunnel([this, enroll, done](bool mayChange) {
        if (mayChange) {
            enroll();
            return;
        }
        done(std::unexpected(EnrollmentFailure { EnrollmentFailure::Code::tunnelNotStopped, std::nullopt,
            m_accountError ? m_accountError->description() : QString() }));
    });
}

void AccountsViewModel::removeAccount(const AccountRecord& account)
{
    if (m_isSwitchingAccount)
        return;
    const bool wasActive = m_activeAccount && m_activeAccount->id() == account.id();
    const auto remove = [this, account, wasActive] {
        offMain(
            this, m_workQueue,
            [&services = m_services, account] { return services.removeAccount(account.email, account.companyName); },
            [this, wasActive](bool removed) {
                // Every removal ends at the account gate.
                if (removed)
                    m_steps.reload([this] { m_steps.showAccountGate(); });
                if (wasActive)
                    update(m_isSwitchingAccount, false, &AccountsViewModel::isSwitchingAccountChanged);
            });
    };
    if (!wasActive) {
        remove();
        return;
    }
    update(m_isSwitchingAccount, true, &AccountsViewModel::isSwitchingAccountChanged);
    m_steps.stopTunnel([this, remove](bool mayChange) {
        if (mayChange)
            remove();
        else
            update(m_isSwitchingAccount, false, &AccountsViewModel::isSwitchingAccountChanged);
    });
}

void AccountsViewModel::checkTOTPSetup()
{
    const std::uint64_t token = m_totpChecks.advance();
    if (!m_activeAccount || !m_selectedProfile || !m_selectedProfile->requiresMFA) {
        update(m_needsTOTPSetup, false, &AccountsViewModel::needsTOTPSetupChanged);
        return;
    }
    offMain(
        this, m_workQueue,
        [&services = m_services, account = *m_activeAccount] { return QFileInfo::exists(services.totpQRURL(account)); },
        [this, token](bool imageIsThere) {
            if (m_totpChecks.isCurrent(token))
                update(m_needsTOTPSetup, imageIsThere, &AccountsViewModel::needsTOTPSetupChanged);
        });
}

void AccountsViewModel::setConnectionState(ConnectionState value)
{
    update(m_connectionState, value, &AccountsViewModel::connectionStateChanged);
}

void AccountsViewModel::setWaitingForTower(bool value)
{
    update(m_isWaitingForTower, value, &AccountsViewModel::isWaitingForTowerChanged);
}

void AccountsViewModel::setLibOQS(bool available, const QString& diagnostics)
{
    if (available == m_libOQSAvailable && diagnostics == m_libOQSDiagnostics)
        return;
    m_libOQSAvailable = available;
    m_libOQSDiagnostics = diagnostics;
    emit libOQSChanged();
}

void AccountsViewModel::enter()
{
    m_steps.enter({});
}

void AccountsViewModel::reload(std::function<void()> loaded)
{
    m_steps.reload(std::move(loaded));
}

void AccountsViewModel::showTOTPSetup()
{
    if (!m_activeAccount)
        return;
    offMain(
        this, m_workQueue,
        [&services = m_services, account = *m_activeAccount] { return QImage(services.totpQRURL(account)); },
        [this, account = *m_activeAccount](const QImage& image) {
            // Another account's image is not shown.
            if (m_activeAccount == account)
                update(m_totpSetupImage, image, &AccountsViewModel::totpSetupImageChanged);
        });
}

void AccountsViewModel::clearTwoFactorPrompts()
{
    update(m_mfaPromptProfile, std::optional<ProfileRecord> {}, &AccountsViewModel::mfaPromptProfileChanged);
    update(m_totpSetupImage, QImage {}, &AccountsViewModel::totpSetupImageChanged);
}

void AccountsViewModel::apply(const AppEvents::totpQR& event)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(event.base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    const QImage image = QImage::fromData(*decoded);
    if (image.isNull())
        return;
    update(m_totpSetupImage, image, &AccountsViewModel::totpSetupImageChanged);
    // The store writes its log and reads the banner setting.
    m_workQueue.async([] {
        NotificationStore::shared().notify(Severity::warning,
            QStringLiteral("Two-factor authentication is now required. Scan the QR code to set up your authenticator."),
            true);
    });
}

} // namespace zarvo
