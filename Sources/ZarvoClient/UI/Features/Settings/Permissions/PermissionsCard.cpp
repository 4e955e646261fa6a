#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCard.h"

#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/EndpointAgentSection.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

const QString helperID = QStringLiteral("helper");

struct StateLook
{
    QString symbol;
    QColor colour;
    QString label;
};

StateLook look(PermissionStatus::State state)
{
    using State = PermissionStatus::State;
    switch (state) {
    case State::granted:
        return { QStringLiteral("checkmark.circle.fill"), Theme::success(), QStringLiteral("Granted") };
    case State::denied:
        return { QStringLiteral("xmark.octagon.fill"), Theme::danger(), QStringLiteral("Not granted") };
    case State::notDetermined:
        return { QStringLiteral("questionmark.circle.fill"), Theme::warning(), QStringLiteral("Asks when used") };
    case State::manualOnly:
        return { QStringLiteral("hand.raised.fill"), Theme::info(), QStringLiteral("Grant manually") };
    case State::notRequired:
        break;
    }
    return { QStringLiteral("minus.circle"), Theme::textTertiary(), QStringLiteral("Not needed") };
}

QLabel* groupHeading(const QString& text, QWidget* parent, const QString& name)
{
    QLabel* heading = ViewParts::text(text.toUpper(), 8, Theme::textTertiary(), parent, name, QFont::DemiBold);
    heading->setContentsMargins(0, 0, 0, 1);
    return heading;
}

} // namespace

PermissionsCard::PermissionsCard(SettingsPageState& page, PermissionsCardServices services, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
    , m_services(std::move(services))
    , m_card(new ExpandableCard(
          QStringLiteral("Permissions"), subtitle({}, {}), QStringLiteral("lock.shield"), false, this))
{
    setObjectName(QStringLiteral("permissionsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    m_card->addContent(groupHeading(QStringLiteral("Granted by your desktop"), this, QStringLiteral("grantedHeading")));
    m_grantedRows = SettingsParts::section(this, QStringLiteral("grantedRows"), *m_card);
    m_card->addContent(SettingsParts::spacedDivider(this));
    QPushButton* test
        = SettingsParts::button(QStringLiteral("Send a test notification"), this, QStringLiteral("testNotification"));
    connect(test, &QPushButton::clicked, this, &PermissionsCard::sendTestNotification);
    m_card->addContent(test);
    m_card->addContent(SettingsParts::spacedDivider(this));
    m_card->addContent(groupHeading(QStringLiteral("Run by Zarvo"), this, QStringLiteral("helperHeading")));
    m_helperRows = SettingsParts::section(this, QStringLiteral("helperRows"), *m_card);
    m_agent = new EndpointAgentSection(m_services.agent, this);
    connect(m_agent, &EndpointAgentSection::statusChanged, this, &PermissionsCard::updateSubtitle);
    m_card->addContent(m_agent);
    m_card->addContent(SettingsParts::spacedDivider(this));
    m_card->addContent(SettingsParts::note(
        QStringLiteral("Your desktop can revoke any of these at any time in Settings, so this reflects the current "
                       "state rather than what was granted at install."),
        9, Theme::textTertiary(), QStringLiteral("revokeNote"), this));
    QPushButton* recheck = SettingsParts::button(QStringLiteral("Re-check"), this, QStringLiteral("recheck"));
    connect(recheck, &QPushButton::clicked, this, [this] { audit(LatestAnswer::Origin::user); });
    m_card->addContent(recheck);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("refreshTimer"));
    m_timer->setInterval(refreshInterval);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(LatestAnswer::Origin::periodic); });
}

QString PermissionsCard::subtitle(const QList<PermissionStatus>& permissions, const SecurityAgentStatus& agent)
{
    if (permissions.isEmpty())
        return QStringLiteral("Checking…");
    QStringList parts;
    const auto missing = std::ranges::count(permissions, PermissionStatus::State::denied, &PermissionStatus::state);
    if (missing > 0)
        parts.append(QStringLiteral("%L1 permission%2 missing").arg(missing).arg(missing == 1 ? "" : "s"));
    if (!agent.running)
        parts.append(agent.installed ? QStringLiteral("endpoint security stopped")
                                     : QStringLiteral("endpoint security not installed"));
    return parts.isEmpty() ? QStringLiteral("Everything needed is granted") : parts.join(QStringLiteral(", "));
}

void PermissionsCard::refresh(LatestAnswer::Origin origin)
{
    m_agent->refresh(origin);
    audit(origin);
}

void PermissionsCard::audit(LatestAnswer::Origin origin)
{
    const auto token = m_audits.begin(origin);
    if (!token)
        return;
    m_services.audit([self = QPointer(this), token = *token](QList<PermissionStatus> permissions) {
        if (!self || !self->m_audits.finish(token))
            return;
        // Unchanged rows stay as they are, so a click is never lost to a redraw.
        const bool helperInstalled = self->m_services.helperIsInstalled();
        if (permissions == self->m_permissions && helperInstalled == self->m_helperInstalledShown)
            return;
        self->m_permissions = std::move(permissions);
        self->m_helperInstalledShown = helperInstalled;
        self->rebuildRows();
    });
}

void PermissionsCard::sendTestNotification()
{
    m_services.postBanner(QStringLiteral("Zarvo Client"),
        QStringLiteral("Test notification — if you can see this, banners are working."),
        [self = QPointer(this)](std::expected<void, BannerError> posted) {
            if (!self)
                return;
            if (posted)
                self->m_page.show(QStringLiteral("Posted. If no banner appears, your desktop is suppressing it — check "
                                                 "Settings ▸ Notifications and Do Not Disturb."));
            else
                self->m_page.show(QStringLiteral("No banner was shown: ") + posted.error().description(), true);
        });
}

void PermissionsCard::installHelper()
{
    if (m_installingHelper)
        return;
    m_installingHelper = true;
    // The install asks for an administrator and may take a while: it says so at once, and the button waits.
    m_page.show(QStringLiteral("Installing the background service… Confirm the administrator prompt if one opens."));
    for (QPushButton* install : findChildren<QPushButton*>(QStringLiteral("install")))
        install->setEnabled(false);
    m_services.installHelper([self = QPointer(this)](std::expected<QString, PermissionsActionError> installed) {
        if (!self)
            return;
        self->m_installingHelper = false;
        for (QPushButton* install : self->findChildren<QPushButton*>(QStringLiteral("install")))
            install->setEnabled(true);
        if (installed)
            self->m_page.show(*installed);
        else
            self->m_page.show(installed.error().description(), true);
        self->audit(LatestAnswer::Origin::user);
    });
}

void PermissionsCard::enableTunnelService()
{
    if (!m_card->isExpanded())
        m_card->toggle();
    if (m_enablingTunnelService || !m_services.enableTunnelService)
        return;
    m_enablingTunnelService = true;
    m_page.show(QStringLiteral("Enabling the tunnel service…"));
    m_services.enableTunnelService([self = QPointer(this)](std::expected<void, PermissionsActionError> enabled) {
        if (!self)
            return;
        self->m_enablingTunnelService = false;
        if (enabled)
            self->m_page.show(QStringLiteral("Tunnel service enabled. Connect again from the network page."));
        else
            self->m_page.show(enabled.error().description(), true);
    });
}

void PermissionsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_timer->isActive())
        return;
    audit(LatestAnswer::Origin::periodic);
    m_agent->refresh(LatestAnswer::Origin::periodic);
    m_timer->start();
}

void PermissionsCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void PermissionsCard::rebuildRows()
{
    ViewParts::clearLater(m_grantedRows);
    ViewParts::clearLater(m_helperRows);
    for (const PermissionStatus& permission : m_permissions)
        (permission.id == helperID ? m_helperRows : m_grantedRows)->addWidget(row(permission));
    updateSubtitle();
}

void PermissionsCard::updateSubtitle()
{
    m_card->setSubtitle(subtitle(m_permissions, m_agent->status()));
}

QWidget* PermissionsCard::row(const PermissionStatus& permission)
{
    const StateLook state = look(permission.state);
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("permission.") + permission.id);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(3);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* symbol = new SymbolView(state.symbol, state.colour, 10, holder);
    symbol->setObjectName(QStringLiteral("stateSymbol"));
    line->addWidget(symbol);
    line->addWidget(
        ViewParts::text(permission.name, 11, Theme::textPrimary(), holder, QStringLiteral("name"), QFont::Medium));
    line->addStretch(1);
    line->addWidget(ViewParts::text(state.label, 9, state.colour, holder, QStringLiteral("stateLabel"), QFont::Medium));
    const bool granted = permission.state == PermissionStatus::State::granted;
    if (!granted && permission.settingsURL) {
        QPushButton* open = ViewParts::miniButton(QStringLiteral("Open"), holder, QStringLiteral("open"));
        connect(
            open, &QPushButton::clicked, this, [this, url = permission.settingsURL] { m_services.openSettings(url); });
        line->addWidget(open);
    }
    if (permission.id == helperID && !granted && !m_services.helperIsInstalled()) {
        QPushButton* install = ViewParts::miniButton(QStringLiteral("Install"), holder, QStringLiteral("install"));
        install->setEnabled(!m_installingHelper);
        install->setAccessibleDescription(permission.name);
        connect(install, &QPushButton::clicked, this, &PermissionsCard::installHelper);
        line->addWidget(install);
    }
    column->addLayout(line);
    column->addWidget(
        SettingsParts::note(permission.consequence, 9, Theme::textSecondary(), QStringLiteral("consequence"), holder));
    return holder;
}

} // namespace zarvo
