#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarvo {

class SerialQueue;

// Who connects with what and where: the active account and its company, its selected profile, the gateways
// and the one chosen, and the two-factor setup the profile header offers. Lives on the GUI thread; each change
// signal fires only when its value changed and carries it.
class IdentityViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdentityViewModel)

    Q_PROPERTY(QStringList gateways READ gateways NOTIFY gatewaysChanged)
    Q_PROPERTY(QString activeGateway READ activeGateway NOTIFY activeGatewayChanged)
    Q_PROPERTY(bool isChangingGateway READ isChangingGateway NOTIFY isChangingGatewayChanged)

public:
    // Stops the tunnel before the gateway changes; `done(false)` keeps the gateway.
    using StopTunnel = std::function<void(std::function<void(bool mayChange)> done)>;

    // `services` and `work` must outlive the view-model; the blocking calls run on `work`.
    IdentityViewModel(
        ConnectionServices& services, SerialQueue& work, StopTunnel stopTunnel, QObject* parent = nullptr);
    ~IdentityViewModel() override;

    // Handed in by the application model as the accounts change; the account is being switched meanwhile.
    void setIdentity(const std::optional<AccountRecord>& account, const std::optional<ProfileRecord>& profile);
    void setSwitchingAccount(bool switching);
    const std::optional<AccountRecord>& activeAccount() const { return m_account; }
    // How the active account's company is shown; read off the GUI thread, empty until then.
    const QString& companyAlias() const { return m_companyAlias; }
    const std::optional<ProfileRecord>& selectedProfile() const { return m_profile; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }

    // The gateways as the application model's start-up read them.
    void showGateways(const Gateways::Listing& listing);
    const QStringList& gateways() const { return m_gateways; }
    const QString& activeGateway() const { return m_activeGateway; }
    bool isChangingGateway() const { return m_isChangingGateway; }
    // Stops the tunnel first; the gateway stays when it does not stop or the account changed meanwhile.
    void selectGateway(const QString& name);

    // Asking for the two-factor setup goes to the accounts.
    bool offersTwoFactorSetup() const { return m_offersTwoFactorSetup; }
    void setOffersTwoFactorSetup(bool offers);
    void requestTwoFactorSetup() { emit twoFactorSetupRequested(); }

signals:
    // The account, its company's alias or the profile changed.
    void identityChanged(const std::optional<AccountRecord>& account, const QString& companyAlias,
        const std::optional<ProfileRecord>& profile);
    void isSwitchingAccountChanged(bool switching);
    void gatewaysChanged(const QStringList& gateways);
    void activeGatewayChanged(const QString& gateway);
    void isChangingGatewayChanged(bool changing);
    void offersTwoFactorSetupChanged(bool offers);
    void twoFactorSetupRequested();

private:
    template <typename T, typename Signal> void update(T& field, const T& value, Signal changed)
    {
        updateProperty(*this, field, value, changed);
    }

    // After the tunnel stop `selectGateway` asked for: the gateway changes only for the account that asked.
    void switchGatewayIfStill(const QString& name, const std::optional<QString>& identity, bool mayChange);
    void announceIdentity() { emit identityChanged(m_account, m_companyAlias, m_profile); }

    ConnectionServices& m_services;
    SerialQueue& m_work;
    StopTunnel m_stopTunnel;

    std::optional<AccountRecord> m_account;
    QString m_companyAlias;
    std::optional<ProfileRecord> m_profile;
    bool m_isSwitchingAccount = false;
    bool m_offersTwoFactorSetup = false;
    QStringList m_gateways;
    QString m_activeGateway;
    bool m_isChangingGateway = false;
};

} // namespace zarvo
