#include "ZarvoClient/UI/Features/Settings/Permissions/EndpointAgentSection.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

const QString reportsText = QStringLiteral("Reports sign-ins, file changes and compliance to your administrator.");

QString description(const SecurityAgentStatus& status, const SecurityAgentPreferences& preferences)
{
    if (status.running)
        return reportsText;
    if (preferences.enabled)
        return reportsText + QStringLiteral(" Nothing is being reported while it is stopped.");
    return reportsText + QStringLiteral(" It is switched off, so nothing is being reported.");
}

} // namespace

EndpointAgentSection::EndpointAgentSection(AgentSectionServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("endpointAgentSection"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    m_column->setAlignment(Qt::AlignTop);

    auto* header = new QWidget(this);
    m_headerRow = new QHBoxLayout(header);
    m_headerRow->setContentsMargins(0, 0, 0, 0);
    m_headerRow->setSpacing(6);
    m_headerRow->addWidget(ViewParts::text(QStringLiteral("Endpoint security"), 11, Theme::textPrimary(), header,
        QStringLiteral("agentTitle"), QFont::Medium));
    m_headerRow->addStretch(1);
    m_subtitle
        = ViewParts::text(QString(), 9, Theme::textSecondary(), header, QStringLiteral("agentSubtitle"), QFont::Medium);
    m_headerRow->addWidget(m_subtitle);
    m_column->addWidget(header);
    m_description = SettingsParts::note(QString(), 9, Theme::textSecondary(), QStringLiteral("agentDescription"), this);
    m_column->addWidget(m_description);
    showState();
}

QString EndpointAgentSection::subtitle() const
{
    if (!m_status.installed)
        return m_installing ? QStringLiteral("Installing…") : QStringLiteral("Not installed");
    if (!m_preferences.enabled)
        return QStringLiteral("Installed and turned off");
    if (!m_status.running)
        return QStringLiteral("Installed but stopped — restart it below");
    return m_status.enrolled ? QStringLiteral("Reporting") : QStringLiteral("Running, not registered");
}

void EndpointAgentSection::refresh(LatestAnswer::Origin origin)
{
    const auto token = m_reloads.begin(origin);
    if (!token)
        return;
    m_services.reload(
        [self = QPointer(this), token = *token](SecurityAgentStatus status, SecurityAgentPreferences preferences) {
            if (!self || !self->m_reloads.finish(token))
                return;
            // Unchanged answers leave the controls alone, so a click is never lost to a redraw.
            if (status == self->m_status && preferences == self->m_preferences)
                return;
            self->m_status = std::move(status);
            self->m_preferences = std::move(preferences);
            self->showState();
            emit self->statusChanged();
        });
}

void EndpointAgentSection::install()
{
    if (m_installing)
        return;
    m_installing = true;
    m_error.clear();
    showState();
    emit statusChanged();
    m_services.install([self = QPointer(this)](SecurityAgent::Result result) {
        if (!self)
            return;
        self->m_installing = false;
        if (!result)
            self->m_error = result.error().description();
        self->showState();
        emit self->statusChanged();
        self->refresh(LatestAnswer::Origin::user);
    });
}

void EndpointAgentSection::setEnabled(bool enabled)
{
    m_services.setEnabled(enabled, [self = QPointer(this)] {
        if (self)
            self->refresh(LatestAnswer::Origin::user);
    });
}

void EndpointAgentSection::restart()
{
    m_services.restart([self = QPointer(this)] {
        if (self)
            self->refresh(LatestAnswer::Origin::user);
    });
}

void EndpointAgentSection::setAutoInstall(bool on)
{
    m_preferences.autoInstall = on;
    m_services.setAutoInstall(on, [self = QPointer(this)](SecurityAgentPreferences stored) {
        if (!self)
            return;
        self->m_preferences = std::move(stored);
        // A reload that read the file before this change must not bring the old value back.
        self->refresh(LatestAnswer::Origin::user);
    });
}

void EndpointAgentSection::showState()
{
    const auto [symbol, colour] = m_status.running
        ? std::pair(QStringLiteral("checkmark.circle.fill"), Theme::success())
        : m_status.installed ? std::pair(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning())
                             : std::pair(QStringLiteral("questionmark.circle.fill"), Theme::textTertiary());
    ViewParts::dropLater(m_state);
    auto* state = new SymbolView(symbol, colour, 10, m_subtitle->parentWidget());
    state->setObjectName(QStringLiteral("agentSymbol"));
    m_headerRow->insertWidget(0, state);
    m_state = state;
    m_subtitle->setText(subtitle());
    m_description->setText(description(m_status, m_preferences));

    ViewParts::dropLater(m_group);
    m_group = new QWidget(this);
    auto* column = new QVBoxLayout(m_group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (m_status.installed)
        addInstalledGroup(m_group, column);
    else
        addInstallGroup(m_group, column);
    if (!m_error.isEmpty())
        column->addWidget(SettingsParts::note(m_error, 9, Theme::danger(), QStringLiteral("agentError"), m_group));
    m_column->addWidget(m_group);
}

void EndpointAgentSection::addInstallGroup(QWidget* group, QVBoxLayout* column)
{
    if (const auto problem = m_services.packageTrustProblem ? m_services.packageTrustProblem() : std::nullopt)
        column->addWidget(
            SettingsParts::note(*problem, 9, Theme::warning(), QStringLiteral("agentPackageUntrusted"), group));
    column->addWidget(SettingsParts::note(
        QStringLiteral("Your administrator registers this computer; the agent installs itself from its vendor's "
                       "signed package."),
        9, Theme::textSecondary(), QStringLiteral("agentInstallNote"), group));
    auto* installButton = new QPushButton(
        m_installing ? QStringLiteral("Installing…") : QStringLiteral("Install endpoint security"), group);
    installButton->setObjectName(QStringLiteral("agentInstallButton"));
    installButton->setFont(Theme::font(11));
    installButton->setEnabled(!m_installing);
    connect(installButton, &QPushButton::clicked, this, &EndpointAgentSection::install);
    column->addWidget(installButton, 0, Qt::AlignLeft);
    QCheckBox* autoInstall = SettingsParts::toggle(QStringLiteral("Install automatically when enrolled"),
        m_preferences.autoInstall, QStringLiteral("agentAutoInstallSwitch"), group, 9);
    connect(autoInstall, &QCheckBox::toggled, this, &EndpointAgentSection::setAutoInstall);
    column->addWidget(autoInstall);
}

void EndpointAgentSection::addInstalledGroup(QWidget* group, QVBoxLayout* column)
{
    column->addWidget(SettingsParts::labelValue(QStringLiteral("Manager"),
        m_status.manager.isEmpty() ? QStringLiteral("not set") : m_status.manager, group,
        QStringLiteral("agentManager")));
    column->addWidget(SettingsParts::labelValue(QStringLiteral("Enrolled"),
        m_status.enrolled ? QStringLiteral("yes") : QStringLiteral("no"), group, QStringLiteral("agentEnrolled")));
    if (!m_status.agentName.isEmpty()) {
        const QString agent = m_status.agentID.isEmpty()
            ? m_status.agentName
            : m_status.agentName + QStringLiteral(" (") + m_status.agentID + QStringLiteral(")");
        column->addWidget(
            SettingsParts::labelValue(QStringLiteral("Agent"), agent, group, QStringLiteral("agentName")));
    }
    if (!m_status.version.isEmpty())
        column->addWidget(SettingsParts::labelValue(
            QStringLiteral("Version"), m_status.version, group, QStringLiteral("agentVersion")));
    QCheckBox* enabled = SettingsParts::toggle(QStringLiteral("Endpoint security enabled"), m_preferences.enabled,
        QStringLiteral("agentEnabledSwitch"), group, 9);
    connect(enabled, &QCheckBox::toggled, this, &EndpointAgentSection::setEnabled);
    column->addWidget(enabled);
    if (m_preferences.enabled && !m_status.running) {
        auto* restartButton = new QPushButton(QStringLiteral("Restart endpoint security"), group);
        restartButton->setObjectName(QStringLiteral("agentRestartButton"));
        restartButton->setFont(Theme::font(11));
        connect(restartButton, &QPushButton::clicked, this, &EndpointAgentSection::restart);
        column->addWidget(restartButton, 0, Qt::AlignLeft);
    }
    column->addWidget(SettingsParts::note(
        QStringLiteral("The manager runs on your control tower, so the agent is re-pointed at it each time this "
                       "computer connects."),
        9, Theme::textSecondary(), QStringLiteral("agentTowerNote"), group));
}

} // namespace zarvo
