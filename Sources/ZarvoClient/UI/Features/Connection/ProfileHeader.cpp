#include "ZarvoClient/UI/Features/Connection/ProfileHeader.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/IdentityViewModel.h"
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

void recolour(QLabel& label, const QColor& colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// The gateway menu's label: its row of children on a capsule, sized by them.
class CapsuleButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

} // namespace

ProfileHeader::ProfileHeader(IdentityViewModel& identity, QWidget* parent)
    : QWidget(parent)
    , m_identity(identity)
{
    setObjectName(QStringLiteral("profileHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_avatar = ViewParts::surface(this, QStringLiteral("accountSymbol"), 14);
    m_avatar->setFixedSize(28, 28);
    auto* avatarLayout = new QHBoxLayout(m_avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(
        new SymbolView(QStringLiteral("person.fill"), Theme::textSecondary(), 13, m_avatar), 0, Qt::AlignCenter);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_company
        = ViewParts::text(QString(), 13, Theme::textPrimary(), this, QStringLiteral("accountCompany"), QFont::DemiBold);
    m_email = ViewParts::text(QString(), 11, Theme::textSecondary(), this, QStringLiteral("accountEmail"));
    column->addWidget(m_company);
    column->addWidget(m_email);

    m_gateway = new CapsuleButton(this);
    m_gateway->setObjectName(QStringLiteral("gatewaySelector"));
    m_gateway->setCursor(Qt::PointingHandCursor);
    m_gateway->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* label = new QHBoxLayout(m_gateway);
    label->setContentsMargins(10, 4, 10, 4);
    label->setSpacing(5);
    m_gatewayName
        = ViewParts::text(QString(), 11, Theme::accent(), m_gateway, QStringLiteral("gatewayName"), QFont::Medium);
    // Inside a button a label would take the button's text colour.
    m_gatewayName->setForegroundRole(QPalette::WindowText);
    m_chevron = new SymbolView(QStringLiteral("chevron.down"), Theme::textSecondary(), 8, m_gateway);
    label->addWidget(m_gatewayName);
    label->addWidget(m_chevron);
    m_gatewayMenu = new QMenu(m_gateway);
    m_gatewayMenu->setObjectName(QStringLiteral("gatewayMenu"));
    connect(m_gateway, &QAbstractButton::clicked, this,
        [this] { m_gatewayMenu->popup(m_gateway->mapToGlobal(QPoint(0, m_gateway->height()))); });
    column->addWidget(m_gateway, 0, Qt::AlignLeft);
    row->addLayout(column);
    row->addStretch(1);

    m_twoFactor = ViewParts::symbolButton(QStringLiteral("qrcode"), Theme::accent(), 14, this,
        QStringLiteral("twoFactorSetup"), QStringLiteral("Set up two-factor authentication"));
    connect(m_twoFactor, &QToolButton::clicked, &m_identity, &IdentityViewModel::requestTwoFactorSetup);
    row->addWidget(m_twoFactor, 0, Qt::AlignVCenter);

    connect(&m_identity, &IdentityViewModel::identityChanged, this, &ProfileHeader::showAccount);
    connect(&m_identity, &IdentityViewModel::gatewaysChanged, this, &ProfileHeader::showGateways);
    connect(&m_identity, &IdentityViewModel::activeGatewayChanged, this, &ProfileHeader::showGateways);
    connect(&m_identity, &IdentityViewModel::offersTwoFactorSetupChanged, m_twoFactor, &QWidget::setVisible);
    showAccount(m_identity.activeAccount(), m_identity.companyAlias());
    showGateways();
    m_twoFactor->setVisible(m_identity.offersTwoFactorSetup());
}

void ProfileHeader::showAccount(const std::optional<AccountRecord>& account, const QString& companyAlias)
{
    m_avatar->setVisible(account.has_value());
    m_company->setVisible(account.has_value());
    m_email->setVisible(account.has_value());
    if (account) {
        m_company->setText(companyAlias);
        m_email->setText(account->email);
    }
}

void ProfileHeader::showGateways()
{
    const QStringList& gateways = m_identity.gateways();
    const QString shown = NetworkRules::shownGateway(gateways, m_identity.activeGateway());
    // No list is nothing to choose from, not a fault: the profile's own server serves, and the capsule says so
    // in the quietest colour.
    m_gatewayName->setText(shown.isEmpty() ? QStringLiteral("No gateways") : shown);
    // The name sits in a label inside the button; a screen reader reads the button's own name.
    m_gateway->setAccessibleName(shown.isEmpty() ? QStringLiteral("No gateways")
            : gateways.size() > 1                ? QStringLiteral("Gateway: %1. Choose another").arg(shown)
                                                 : QStringLiteral("Gateway: %1").arg(shown));
    recolour(*m_gatewayName, shown.isEmpty() ? Theme::textTertiary() : Theme::accent());
    m_chevron->setVisible(gateways.size() > 1);
    m_gateway->setEnabled(gateways.size() > 1);
    m_gatewayMenu->clear();
    for (const QString& gateway : gateways)
        m_gatewayMenu->addAction(gateway, &m_identity, [this, gateway] { m_identity.selectGateway(gateway); });
}

} // namespace zarvo
