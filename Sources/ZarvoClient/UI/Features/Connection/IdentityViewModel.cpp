#include "ZarvoClient/UI/Features/Connection/IdentityViewModel.h"

#include "ZarvoFoundation/OffMain.h"

#include <QPointer>

namespace zarvo {

IdentityViewModel::IdentityViewModel(
    ConnectionServices& services, SerialQueue& work, StopTunnel stopTunnel, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_work(work)
    , m_stopTunnel(std::move(stopTunnel))
{
}

IdentityViewModel::~IdentityViewModel() = default;

void IdentityViewModel::setIdentity(
    const std::optional<AccountRecord>& account, const std::optional<ProfileRecord>& profile)
{
    if (account == m_account && profile == m_profile)
        return;
    const bool sameCompany = account && m_account && account->companyName == m_account->companyName;
    m_account = account;
    m_profile = profile;
    if (!sameCompany)
        m_companyAlias.clear();
    announceIdentity();
    if (!account || sameCompany)
        return;
    offMain(
        this, m_work, [&services = m_services, name = account->companyName] { return services.companyAlias(name); },
        [this, name = account->companyName](const QString& alias) {
            // An answer for a company that is no longer the active one is dropped.
            if (!m_account || m_account->companyName != name || alias == m_companyAlias)
                return;
            m_companyAlias = alias;
            announceIdentity();
        });
}

void IdentityViewModel::setSwitchingAccount(bool switching)
{
    update(m_isSwitchingAccount, switching, &IdentityViewModel::isSwitchingAccountChanged);
}

void IdentityViewModel::setOffersTwoFactorSetup(bool offers)
{
    update(m_offersTwoFactorSetup, offers, &IdentityViewModel::offersTwoFactorSetupChanged);
}

void IdentityViewModel::showGateways(const Gateways::Listing& listing)
{
    update(m_gateways, listing.names, &IdentityViewModel::gatewaysChanged);
    update(m_activeGateway, listing.active, &IdentityViewModel::activeGatewayChanged);
}

void IdentityViewModel::selectGateway(const QString& name)
{
    if (name == m_activeGateway || m_isChangingGateway)
        return;
    const std::optional<QString> identity = m_account ? std::optional(m_account->id()) : std::nullopt;
    update(m_isChangingGateway, true, &IdentityViewModel::isChangingGatewayChanged);
    m_stopTunnel([self = QPointer(this), name, identity](bool mayChange) {
        if (self)
            self->switchGatewayIfStill(name, identity, mayChange);
    });
}

void IdentityViewModel::switchGatewayIfStill(
    const QString& name, const std::optional<QString>& identity, bool mayChange)
{
    const std::optional<QString> now = m_account ? std::optional(m_account->id()) : std::nullopt;
    if (!mayChange || now != identity) {
        update(m_isChangingGateway, false, &IdentityViewModel::isChangingGatewayChanged);
        return;
    }
    offMain(
        this, m_work,
        [&services = m_services, name]() -> std::optional<Gateways::Listing> {
            if (!services.selectGateway(name))
                return std::nullopt;
            return services.gateways();
        },
        [this, name](const std::optional<Gateways::Listing>& switched) {
            if (switched) {
                update(m_activeGateway, name, &IdentityViewModel::activeGatewayChanged);
                update(m_gateways, switched->names, &IdentityViewModel::gatewaysChanged);
            }
            update(m_isChangingGateway, false, &IdentityViewModel::isChangingGatewayChanged);
        });
}

} // namespace zarvo
