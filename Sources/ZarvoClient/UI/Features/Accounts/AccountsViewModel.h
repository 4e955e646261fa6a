#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoClient/Core/StartupPayload.h"
#include "ZarvoClient/UI/Features/Accounts/AccountError.h"
#include "ZarvoClient/UI/Features/Accounts/AccountListModel.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsServices.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentFailure.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QImage>
#include <QList>
#include <QObject>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// The enrolled accounts and their profiles, the active one, switching, enrolment and removal, and the
// two-factor prompts. Lives on the GUI thread; each change signal fires only when its value changed.
class AccountsViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsViewModel)

    Q_PROPERTY(QList<ProfileRecord> profiles READ profiles NOTIFY profilesChanged)
    Q_PROPERTY(QList<AccountRecord> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(std::optional<AccountRecord> activeAccount READ activeAccount NOTIFY activeAccountChanged)
    Q_PROPERTY(std::optional<ProfileRecord> selectedProfile READ selectedProfile NOTIFY selectedProfileChanged)
    Q_PROPERTY(std::optional<ProfileRecord> mfaPromptProfile READ mfaPromptProfile WRITE setMfaPromptProfile NOTIFY
            mfaPromptProfileChanged)
    Q_PROPERTY(QImage totpSetupImage READ totpSetupImage WRITE setTotpSetupImage NOTIFY totpSetupImageChanged)
    Q_PROPERTY(bool needsTOTPSetup READ needsTOTPSetup NOTIFY needsTOTPSetupChanged)
    Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged)
    Q_PROPERTY(std::optional<AccountError> accountError READ accountError NOTIFY accountErrorChanged)

public:
    // What an identity change needs of the rest of the app.
    struct Steps
    {
        // Stops the tunnel first; `done(false)` refuses the change.
        std::function<void(std::function<void(bool mayChange)> done)> stopTunnel;
        // Reads the accounts and the rest of the start-up state again, off the GUI thread; `loaded` runs once
        // they are applied.
        std::function<void(std::function<void()> loaded)> reload;
        // Enters the app for the active account, then calls `done`.
        std::function<void(std::function<void()> done)> enter;
        std::function<void()> showAccountGate;
    };

    // `services` must outlive the view-model.
    AccountsViewModel(AccountsServices& services, Steps steps, QObject* parent = nullptr);
    ~AccountsViewModel() override;

    const QList<ProfileRecord>& profiles() const { return m_profiles; }
    const QList<AccountRecord>& accounts() const { return m_accounts; }
    const std::optional<AccountRecord>& activeAccount() const { return m_activeAccount; }
    const std::optional<ProfileRecord>& selectedProfile() const { return m_selectedProfile; }
    const std::optional<ProfileRecord>& mfaPromptProfile() const { return m_mfaPromptProfile; }
    const QImage& totpSetupImage() const { return m_totpSetupImage; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }
    const std::optional<AccountError>& accountError() const { return m_accountError; }
    // The accounts as rows, kept in step with accounts and activeAccount.
    AccountListModel& accountList() { return m_accountList; }
    // What the account gate shows of the connection, handed in by the application model.
    ConnectionState connectionState() const { return m_connectionState; }
    bool isWaitingForTower() const { return m_isWaitingForTower; }
    bool libOQSAvailable() const { return m_libOQSAvailable; }
    const QString& libOQSDiagnostics() const { return m_libOQSDiagnostics; }
    void setConnectionState(ConnectionState value);
    void setWaitingForTower(bool value);
    void setLibOQS(bool available, const QString& diagnostics);

    void setMfaPromptProfile(const std::optional<ProfileRecord>& value);
    void setTotpSetupImage(const QImage& value);
    void setAccountError(const std::optional<AccountError>& value);

    // The accounts, the active one and its profile; emits activeAccountChanged before selectedProfileChanged.
    void loadAccounts(const StartupPayload& payload);
    void loadProfile(const StartupPayload& payload);

    void selectAccount(const AccountRecord& account);
    // Enters the app for the active account, as the gate's "Enter" asks.
    void enter();
    // Reads the accounts and the rest of the start-up state again.
    void reload(std::function<void()> loaded = {});
    using EnrollmentDone = std::function<void(const std::expected<EnrollmentResult, EnrollmentFailure>&)>;
    // `done` gets the result or why there is none.
    void enrollAccount(
        const QString& email, const QString& enrollmentToken, const QString& companyName, EnrollmentDone done);
    void removeAccount(const AccountRecord& account);
    // The selected profile asks for a code and the account's two-factor image is there; whether it is there is
    // found off the GUI thread after each change of the account, the profile or the image.
    bool needsTOTPSetup() const { return m_needsTOTPSetup; }
    // Shows the account's two-factor image, once read off the GUI thread.
    void showTOTPSetup();
    // The server removed the account: no two-factor prompt stays up.
    void clearTwoFactorPrompts();

    void apply(const AppEvents::totpQR& event);

signals:
    void profilesChanged();
    void accountsChanged();
    void activeAccountChanged();
    void selectedProfileChanged();
    void mfaPromptProfileChanged();
    void totpSetupImageChanged();
    void needsTOTPSetupChanged();
    void isSwitchingAccountChanged();
    void accountErrorChanged();
    void connectionStateChanged();
    void isWaitingForTowerChanged();
    void libOQSChanged();

private:
    void checkTOTPSetup();
    template <typename T> void update(T& field, const T& value, void (AccountsViewModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }

    AccountsServices& m_services;
    const Steps m_steps;

    QList<ProfileRecord> m_profiles;
    QList<AccountRecord> m_accounts;
    std::optional<AccountRecord> m_activeAccount;
    std::optional<ProfileRecord> m_selectedProfile;
    std::optional<ProfileRecord> m_mfaPromptProfile;
    QImage m_totpSetupImage;
    bool m_needsTOTPSetup = false;
    // An answer about the image of an account or profile since changed is dropped.
    GenerationGate m_totpChecks;
    bool m_isSwitchingAccount = false;
    std::optional<AccountError> m_accountError;
    AccountListModel m_accountList;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    bool m_isWaitingForTower = false;
    bool m_libOQSAvailable = true;
    QString m_libOQSDiagnostics;

    // Last: it finishes its jobs before anything above goes.
    SerialQueue m_workQueue { "Accounts.work" };
};

} // namespace zarvo
