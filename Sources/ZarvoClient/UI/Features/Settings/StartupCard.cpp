#include "ZarvoClient/UI/Features/Settings/StartupCard.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvo {

using SettingsParts::note;

QString StartupCard::oneTimeCodeWarning(const ProfileRecord& profile)
{
    const QString label = profile.name.isEmpty() ? QFileInfo(profile.profile).completeBaseName() : profile.name;
    return label
        + QStringLiteral(" needs a one-time code, so Zarvo cannot connect it automatically — not at launch, and not "
                         "when your computer wakes from sleep. You will be told when that happens, and you can "
                         "connect it yourself from the main window. Choosing a profile without a code restores "
                         "both.");
}

StartupCard::StartupCard(AccountsViewModel& accounts, SettingsPageState& state, QWidget* parent)
    : QWidget(parent)
    , m_accounts(accounts)
    , m_state(state)
    , m_card(new ExpandableCard(QStringLiteral("Startup"), QStringLiteral("What happens when you sign in"),
          QStringLiteral("power"), false, this))
{
    setObjectName(QStringLiteral("startupCard"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_card);

    m_autoConnect = SettingsParts::toggle(QStringLiteral("Connect automatically when Zarvo opens"),
        state.values.autoConnect, QStringLiteral("autoConnect"), this);
    connect(m_autoConnect, &QCheckBox::toggled, this, &StartupCard::setAutoConnect);
    m_card->addContent(m_autoConnect);
    m_card->addContent(note(QStringLiteral("Connects once, the first time Zarvo opens after your computer starts. If "
                                           "you disconnect, it stays disconnected until the next restart. Turn on "
                                           "Open at login below to have this happen without you."),
        9, Theme::textTertiary(), QStringLiteral("autoConnectExplanation"), this));

    // It shows the login item as the system reports it.
    m_openAtLogin = SettingsParts::toggle(
        QStringLiteral("Open Zarvo Client at login"), state.values.launchAtLogin, QStringLiteral("openAtLogin"), this);
    connect(m_openAtLogin, &QCheckBox::toggled, this, &StartupCard::setOpenAtLogin);
    m_card->addContent(m_openAtLogin);

    m_warning = SettingsParts::group(QStringLiteral("oneTimeCodeWarning"), this);
    m_warning->layout()->setSpacing(0);
    m_warning->layout()->addWidget(SettingsParts::spacedDivider(m_warning));
    m_warningText = note(QString(), 9, Theme::textTertiary(), QStringLiteral("oneTimeCodeWarningText"), m_warning);
    m_warning->layout()->addWidget(m_warningText);
    m_card->addContent(m_warning);
    showProfileWarning();
    connect(&accounts, &AccountsViewModel::selectedProfileChanged, this, &StartupCard::showProfileWarning);
    // Switched only once they show what is stored.
    for (QCheckBox* toggle : { m_autoConnect, m_openAtLogin })
        toggle->setEnabled(false);
    state.whenLoaded(this, [this] {
        SettingsParts::setQuietly(*m_autoConnect, m_state.values.autoConnect);
        SettingsParts::setQuietly(*m_openAtLogin, m_state.values.launchAtLogin);
        for (QCheckBox* toggle : { m_autoConnect, m_openAtLogin })
            toggle->setEnabled(true);
    });
}

void StartupCard::setAutoConnect(bool enabled)
{
    m_state.files().run(
        this, [enabled] { return Preferences::setAutoConnect(enabled); },
        [this, enabled](bool saved) {
            if (!saved) {
                SettingsParts::setQuietly(*m_autoConnect, m_state.values.autoConnect);
                m_state.show(SettingsParts::notSavedText(), true);
                return;
            }
            m_state.values.autoConnect = enabled;
            m_state.show(QStringLiteral("Saved"));
        });
}

void StartupCard::setOpenAtLogin(bool enabled)
{
    struct Outcome
    {
        std::expected<void, LoginItemError> changed;
        bool openAtLogin = false;
    };
    m_state.files().run(
        this,
        [enabled] {
            return Outcome { Preferences::setLaunchAtLogin(enabled), Preferences::launchAtLogin() };
        },
        [this, enabled](const Outcome& outcome) {
            if (outcome.changed)
                m_state.show(enabled ? QStringLiteral("Zarvo will open at login") : QStringLiteral("Saved"));
            else
                m_state.show(outcome.changed.error().description(), true);
            // A refused switch-on falls back to what the system reports.
            m_state.values.launchAtLogin = outcome.openAtLogin;
            SettingsParts::setQuietly(*m_openAtLogin, outcome.openAtLogin);
        });
}

void StartupCard::showProfileWarning()
{
    const std::optional<ProfileRecord>& profile = m_accounts.selectedProfile();
    const bool needsCode = profile && profile->requiresMFA;
    if (needsCode)
        m_warningText->setText(oneTimeCodeWarning(*profile));
    m_warning->setVisible(needsCode);
}

} // namespace zarvo
