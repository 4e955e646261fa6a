/*
 * Switches, enrols and removes accounts and changes the gateway. A change that touches the
 * identity in use first goes through disconnectForIdentityChange(), and only when the tunnel has
 * stopped does the blocking back-end call go to the work queue. m_isSwitchingAccount and
 * m_isChangingGateway turn away a second request while one runs, so each path out of a method that
 * sets one has to clear it again, failures included.
 */
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/UI/Model/AppModel.h"

#include <QFileInfo>

namespace zarvo {

namespace {
// Shown both as the account error and as the connection issue, so that either place gives the same
// reason.
const QString stillDisconnecting
    = QStringLiteral("The VPN is still disconnecting. The account or gateway was not changed.");
} // namespace

// Whatever is neither invalid nor disconnected counts as up. A tunnel still disconnecting
// therefore gives true, and an identity change waits for it.
bool AppModel::tunnelIsUp()
{
    const NEVPNStatus status = m_services.tunnelStatus();
    return status != NEVPNStatus::invalid && status != NEVPNStatus::disconnected;
}

// Calls `done` once, with whether the identity may change. When the tunnel is down, the shown
// state is disconnected and no disconnect is running, it answers true at once, before returning;
// otherwise the answer comes after the stop.
void AppModel::disconnectForIdentityChange(std::function<void(bool)> done)
{
    if (!tunnelIsUp() && m_connectionState == ConnectionState::disconnected && !m_isDisconnecting) {
        done(true);
        return;
    }
    beginPendingDisconnect();
    offMain(
        m_workQueue, [&services = m_services] { return services.disconnect(); },
        [this, done = std::move(done)](bool stopped) {
            // The pending state ends before either result is applied, so `done` does not run with
            // the disconnect still marked as under way.
            endPendingDisconnect();
            if (stopped) {
                update(m_connectionState, ConnectionState::disconnected, &AppModel::connectionStateChanged);
                done(true);
                return;
            }
            // The errors are set before `done` runs, as enrollAccount() reads m_accountError in
            // its callback.
            update(m_accountError, std::optional(stillDisconnecting), &AppModel::accountErrorChanged);
            update(m_connectionState, ConnectionState::error, &AppModel::connectionStateChanged);
            update(m_connectionIssue, std::optional(stillDisconnecting), &AppModel::connectionIssueChanged);
            done(false);
        });
}

void AppModel::selectAccount(const AccountRecord& account)
{
    if (m_isSwitchingAccount)
        return;
    // Choosing the account already in use only opens the app: the tunnel stays up and nothing is
    // switched.
    if (m_activeAccount && m_activeAccount->id() == account.id()) {
        enterApp();
        return;
    }
    update(m_isSwitchingAccount, true, &AppModel::isSwitchingAccountChanged);
    // An earlier error is cleared, so one that shows afterwards belongs to this attempt.
    update(m_accountError, std::optional<QString> {}, &AppModel::accountErrorChanged);
    disconnectForIdentityChange([this, account](bool mayChange) {
        // The disconnect has already set the error text; only the flag is left to clear here.
        if (!mayChange) {
            update(m_isSwitchingAccount, false, &AppModel::isSwitchingAccountChanged);
            return;
        }
        offMain(
            m_workQueue, [&services = m_services, account] { return services.setActiveAccount(account); },
            [this](bool switched) {
                if (!switched) {
                    update(m_accountError,
                        std::optional(QStringLiteral("Something went wrong while switching accounts.")),
                        &AppModel::accountErrorChanged);
                    update(m_isSwitchingAccount, false, &AppModel::isSwitchingAccountChanged);
                    return;
                }
                m_services.connectActiveAccount();
                EventBus::shared().publish(AppEvents::refreshAppVariables {});
                loadStartupPayload();
                // The flag stays up until the wait for the tower ends, so another account cannot
                // be chosen or removed in between.
                enterApp([self = QPointer(this)] {
                    if (self)
                        self->update(self->m_isSwitchingAccount, false, &AppModel::isSwitchingAccountChanged);
                });
            });
    });
}

void AppModel::enrollAccount(
    const QString& email, const QString& enrollmentToken, const QString& companyName, EnrollmentDone done)
{
    // Kept as a function because it runs either at once, when there is no active account and so no
    // identity to stop, or after the disconnect.
    const auto enroll = [this, email, enrollmentToken, companyName, done] {
        offMain(
            m_workQueue,
            [&services = m_services, email, enrollmentToken, companyName] {
                return services.enroll(email, enrollmentToken, companyName);
            },
            [done](const std::expected<EnrollmentResult, QString>& result) { done(result); });
    };
    if (!m_activeAccount) {
        enroll();
        return;
    }
    disconnectForIdentityChange([this, enroll, done](bool mayChange) {
        if (mayChange) {
            enroll();
            return;
        }
        // The failed disconnect has just set m_accountError, so its text is the one passed on; the
        // fallback serves only when no error is set.
        done(std::unexpected(m_accountError.value_or(
            QStringLiteral("The VPN is still disconnecting. The new account was not selected."))));
    });
}

void AppModel::removeAccount(const AccountRecord& account)
{
    if (m_isSwitchingAccount)
        return;
    // Taken before the removal, because the reload that follows may change the active account.
    const bool wasActive = m_activeAccount && m_activeAccount->id() == account.id();
    const auto remove = [this, account, wasActive] {
        offMain(
            m_workQueue,
            [&services = m_services, account] { return services.removeAccount(account.email, account.companyName); },
            [this, wasActive](bool removed) {
                // A failed removal leaves the accounts and the route as they were. The flag below
                // is cleared either way, but only for the active account, as removing another
                // never set it.
                if (removed) {
                    loadStartupPayload();
                    // Every removal ends at the account gate.
                    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
                }
                if (wasActive)
                    update(m_isSwitchingAccount, false, &AppModel::isSwitchingAccountChanged);
            });
    };
    // An account not in use has no part in the tunnel, so it is removed without a disconnect.
    if (!wasActive) {
        remove();
        return;
    }
    update(m_isSwitchingAccount, true, &AppModel::isSwitchingAccountChanged);
    disconnectForIdentityChange([this, remove](bool mayChange) {
        if (mayChange)
            remove();
        else
            update(m_isSwitchingAccount, false, &AppModel::isSwitchingAccountChanged);
    });
}

void AppModel::selectGateway(const QString& name)
{
    if (name == m_activeGateway || m_isChangingGateway)
        return;
    // Remembers whose gateway is being changed, since the account can change while the tunnel
    // stops. If it was A at the request and is B afterwards, the change is dropped; no account
    // before and after counts as the same.
    const std::optional<QString> identity = m_activeAccount ? std::optional(m_activeAccount->id()) : std::nullopt;
    update(m_isChangingGateway, true, &AppModel::isChangingGatewayChanged);
    disconnectForIdentityChange([this, name, identity](bool mayChange) {
        const std::optional<QString> now = m_activeAccount ? std::optional(m_activeAccount->id()) : std::nullopt;
        if (!mayChange || now != identity) {
            update(m_isChangingGateway, false, &AppModel::isChangingGatewayChanged);
            return;
        }
        offMain(
            m_workQueue, [&services = m_services, name] { return services.selectGateway(name); },
            [this, name](bool switched) {
                // The new name is shown only after the back end has accepted it; on failure the
                // old gateway stays active.
                if (switched) {
                    update(m_activeGateway, name, &AppModel::activeGatewayChanged);
                    update(m_gateways, m_services.gateways().names, &AppModel::gatewaysChanged);
                }
                update(m_isChangingGateway, false, &AppModel::isChangingGatewayChanged);
            });
    });
}

// The account is tested first because the last condition dereferences it. The QR file is looked up
// on disk at each call, and only when the selected profile requires MFA.
bool AppModel::needsTOTPSetup() const
{
    return m_activeAccount && m_selectedProfile && m_selectedProfile->requiresMFA
        && QFileInfo::exists(Accounts::totpQRURL(*m_activeAccount));
}

void AppModel::showTOTPSetup()
{
    if (!m_activeAccount)
        return;
    // A missing or unreadable file gives a null image, so whoever shows it must expect one.
    update(m_totpSetupImage, QImage(Accounts::totpQRURL(*m_activeAccount)), &AppModel::totpSetupImageChanged);
}

} // namespace zarvo
