#include "ZarvoClient/UI/Features/Connection/MainPanel.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/PowerButton.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/DetailsPanel.h"
#include "ZarvoClient/UI/Features/Connection/IdentityViewModel.h"
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"
#include "ZarvoClient/UI/Features/Connection/ProfileHeader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QVBoxLayout* slot(QVBoxLayout* column)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(20, 0, 20, 0);
    column->addLayout(layout);
    return layout;
}

NetworkRules::ToggleInputs toggleInputs(const ConnectionViewModel& connection, const IdentityViewModel& identity)
{
    NetworkRules::ToggleInputs inputs;
    inputs.state = connection.connectionState();
    inputs.isDisconnecting = connection.isDisconnecting();
    inputs.isChangingGateway = identity.isChangingGateway();
    inputs.isSwitchingAccount = identity.isSwitchingAccount();
    inputs.hasSelectedProfile = identity.selectedProfile().has_value();
    if (identity.activeAccount())
        inputs.accountRevoked = identity.activeAccount()->revoked;
    return inputs;
}

bool showsIssue(ConnectionState state)
{
    return state == ConnectionState::error || state == ConnectionState::invalid;
}

} // namespace

MainPanel::MainPanel(ConnectionViewModel& connection, IdentityViewModel& identity, ConnectionSessionViewModel& session,
    OpenSettings openSettings, QWidget* parent)
    : QWidget(parent)
    , m_connection(connection)
    , m_identity(identity)
    , m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("mainPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);

    QLabel* title = ViewParts::text(
        QStringLiteral("Connection Time"), 11, Theme::textSecondary(), this, QStringLiteral("connectionTimeTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setContentsMargins(0, 4, 0, 0);
    column->addWidget(title);
    // The time, the button and the header lie closer than the column's 18 points apart: the button's widget
    // keeps more than that around its 168-point circle for its aura, so they stand 18 points clear of the circle
    // and the connected panel fits the window without scrolling.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(0);
    column->addLayout(middle);
    m_duration
        = ViewParts::text(QString(), 30, Theme::textPrimary(), this, QStringLiteral("connectionTime"), QFont::Light);
    m_duration->setAlignment(Qt::AlignHCenter);
    ViewParts::setTickingText(m_duration, session.sessionDuration());
    connect(&session, &ConnectionSessionViewModel::sessionDurationChanged, m_duration,
        [this](const QString& duration) { ViewParts::setTickingText(m_duration, duration); });
    middle->addWidget(m_duration, 0, Qt::AlignHCenter);

    m_power = new PowerButton(m_connection.connectionState(), m_connection.isDisconnecting(),
        !NetworkRules::canToggle(toggleInputs(m_connection, m_identity)), 168, this);
    m_power->setObjectName(QStringLiteral("powerButton"));
    connect(m_power, &PowerButton::clicked, this, &MainPanel::toggle);
    middle->addWidget(m_power, 0, Qt::AlignHCenter);
    // The spoken lines under the button, where the person looks after pressing it.
    const auto spokenLine = [this, middle](const QString& name) {
        QLabel* line = ViewParts::paragraph(QString(), Theme::font(11), Theme::textSecondary(), this, name);
        line->setAlignment(Qt::AlignHCenter);
        line->setContentsMargins(24, 0, 24, 0);
        SpokenMessage::mark(line);
        middle->addWidget(line);
        return line;
    };
    // Why the button does nothing now.
    m_blocked = spokenLine(QStringLiteral("powerBlockedReason"));
    // What the tunnel is doing while it comes back by itself.
    m_reconnecting = spokenLine(QStringLiteral("reconnectingStatus"));

    auto* header = new ProfileHeader(identity, this);
    header->setContentsMargins(24, 6, 24, 0);
    middle->addWidget(header);

    // Under the header, so a banner never pushes the gateway selector out of the window; the page scrolls an
    // issue into view as it comes.
    m_autoConnectSlot = slot(column);
    m_issueSlot = slot(column);
    m_totals = new LiveTotals(session, this);
    column->addWidget(m_totals);
    column->addSpacing(20);
    column->addStretch(1);

    // The button, its reason and the banners weigh all of these together.
    connect(&m_connection, &ConnectionViewModel::connectionStateChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::isDisconnectingChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::autoConnectWaitingChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::connectionIssueChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::connectionIssueSettingsURLChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::reconnectReasonChanged, this, &MainPanel::refresh);
    connect(&m_connection, &ConnectionViewModel::reconnectTakingLongChanged, this, &MainPanel::refresh);
    connect(&identity, &IdentityViewModel::isChangingGatewayChanged, this, &MainPanel::refresh);
    connect(&identity, &IdentityViewModel::isSwitchingAccountChanged, this, &MainPanel::refresh);
    connect(&identity, &IdentityViewModel::identityChanged, this, &MainPanel::refresh);
    refresh();
}

void MainPanel::refresh()
{
    const ConnectionState state = m_connection.connectionState();
    const NetworkRules::ToggleInputs inputs = toggleInputs(m_connection, m_identity);
    m_power->setInputs(state, m_connection.isDisconnecting(), !NetworkRules::canToggle(inputs));
    const std::optional<QString> blocked = NetworkRules::blockedReason(inputs);
    SpokenMessage::setText(m_blocked, blocked.value_or(QString()));
    m_blocked->setVisible(blocked.has_value());
    m_power->setToolTip(blocked.value_or(QString()));
    const std::optional<QString>& reconnectReason = m_connection.reconnectReason();
    const QString reconnecting = reconnectReason && !m_connection.isDisconnecting()
        ? NetworkRules::reconnectingText(*reconnectReason, m_connection.reconnectTakingLong(),
            NetworkRules::shownGateway(m_identity.gateways(), m_identity.activeGateway()))
        : QString();
    SpokenMessage::setText(m_reconnecting, reconnecting);
    m_reconnecting->setVisible(!reconnecting.isEmpty());
    if (blocked)
        m_power->setAccessibleDescription(*blocked);
    else if (!reconnecting.isEmpty())
        m_power->setAccessibleDescription(reconnecting + tr(" Press to disconnect the VPN."));
    else if (NetworkRules::toggleAction(state) == NetworkRules::ToggleAction::connect)
        m_power->setAccessibleDescription(tr("Connects the VPN"));
    else
        m_power->setAccessibleDescription(tr("Disconnects the VPN"));
    m_totals->setVisible(state == ConnectionState::connected);
    refreshBanners();
}

void MainPanel::refreshBanners()
{
    const ConnectionState state = m_connection.connectionState();
    std::optional<BannerInputs> autoConnect;
    if (m_connection.autoConnectWaiting() && state != ConnectionState::connected)
        autoConnect = BannerInputs { *m_connection.autoConnectWaiting(), std::nullopt };
    if (autoConnect != m_autoConnectShown) {
        m_autoConnectShown = autoConnect;
        ViewParts::clearLater(m_autoConnectSlot);
        if (autoConnect) {
            auto* banner = new Banner(Banner::Kind::info, autoConnect->text, {}, this);
            banner->setObjectName(QStringLiteral("autoConnectBanner"));
            m_autoConnectSlot->addWidget(banner);
        }
        emit bannersChanged();
    }

    std::optional<BannerInputs> issue;
    if (m_connection.connectionIssue() && showsIssue(state))
        issue = BannerInputs { *m_connection.connectionIssue(), m_connection.connectionIssueSettingsURL() };
    if (issue == m_issueShown)
        return;
    m_issueShown = issue;
    ViewParts::clearLater(m_issueSlot);
    emit bannersChanged();
    if (!issue)
        return;
    Banner::Options options;
    options.dismissable = true;
    if (issue->settingsURL) {
        options.actionLabel = settingsActionLabel();
        options.hasAction = true;
    }
    auto* banner = new Banner(Banner::Kind::error, issue->text, options, this);
    banner->setObjectName(QStringLiteral("connectionIssueBanner"));
    connect(banner, &Banner::dismissed, &m_connection, &ConnectionViewModel::dismissConnectionIssue);
    if (issue->settingsURL) {
        connect(banner, &Banner::actionTriggered, this, [this, url = *issue->settingsURL] {
            if (m_openSettings)
                m_openSettings(url);
        });
    }
    m_issueSlot->addWidget(banner);
}

QList<QRect> MainPanel::bannerAreas() const
{
    QList<QRect> areas;
    for (const Banner* banner : findChildren<Banner*>()) {
        if (banner->isVisibleTo(this))
            areas.append(QRect(banner->mapTo(this, QPoint(0, 0)), banner->size()));
    }
    return areas;
}

void MainPanel::toggle()
{
    // Decided on the state at the moment of the click.
    switch (NetworkRules::toggleAction(m_connection.connectionState())) {
    case NetworkRules::ToggleAction::connect:
        m_connection.connect();
        break;
    case NetworkRules::ToggleAction::disconnect:
        m_connection.disconnect();
        break;
    }
}

} // namespace zarvo
