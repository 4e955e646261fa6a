#include "ZarvoClient/UI/Features/Settings/PrivacyCard.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"
#include "ZarvoClient/UI/Features/Settings/SettingsServices.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvo {

using SettingsParts::note;

PrivacyCard::PrivacyCard(SettingsPageState& state, LocationSwitch& location, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_location(location)
    , m_card(new ExpandableCard(QStringLiteral("Privacy"), QStringLiteral("What leaves this computer"),
          QStringLiteral("hand.raised"), false, this))
    , m_details(SettingsParts::group(QStringLiteral("statisticsDetails"), this))
{
    setObjectName(QStringLiteral("privacyCard"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_card);

    m_statistics = SettingsParts::toggle(QStringLiteral("Share device statistics with my administrator"),
        state.values.shareStatistics, QStringLiteral("shareStatistics"), this);
    connect(m_statistics, &QCheckBox::toggled, this, &PrivacyCard::setStatistics);
    m_card->addContent(m_statistics);
    m_card->addContent(note(QStringLiteral("Shares hardware, operating system, network adapters, monitors, running "
                                           "and installed applications with your administrator. Never file "
                                           "contents, browsing activity or anything inside the tunnel."),
        9, Theme::textSecondary(), QStringLiteral("statisticsExplanation"), this));

    QLayout* details = m_details->layout();
    details->addWidget(SettingsParts::spacedDivider(m_details));
    details->addWidget(note(QStringLiteral("Some of this needs a desktop permission as well"), 9, Theme::textTertiary(),
        QStringLiteral("permissionNote"), m_details, QFont::DemiBold));
    m_shareLocation = SettingsParts::toggle(
        QStringLiteral("Location"), state.values.shareLocation, QStringLiteral("shareLocation"), m_details);
    connect(m_shareLocation, &QCheckBox::toggled, this, &PrivacyCard::setLocation);
    details->addWidget(m_shareLocation);
    details->addWidget(note(QStringLiteral("Adds this computer's coordinates. The desktop asks for Location when you "
                                           "switch this on; decline it and the field is left out rather than sent "
                                           "empty."),
        9, Theme::textTertiary(), QStringLiteral("locationExplanation"), m_details));
    m_installedApps = SettingsParts::toggle(QStringLiteral("Installed applications"), state.values.shareInstalledApps,
        QStringLiteral("shareInstalledApps"), m_details);
    connect(m_installedApps, &QCheckBox::toggled, this, &PrivacyCard::setInstalledApps);
    details->addWidget(m_installedApps);
    details->addWidget(note(QStringLiteral("Lists what is installed. Works straight away, but only covers what this "
                                           "app can read."),
        9, Theme::textTertiary(), QStringLiteral("installedAppsExplanation"), m_details));
    m_details->setVisible(state.values.shareStatistics);
    m_card->addContent(m_details);
    // Switched only once they show what is stored.
    for (QCheckBox* toggle : { m_statistics, m_shareLocation, m_installedApps })
        toggle->setEnabled(false);
    state.whenLoaded(this, [this] {
        SettingsParts::setQuietly(*m_statistics, m_state.values.shareStatistics);
        SettingsParts::setQuietly(*m_shareLocation, m_state.values.shareLocation);
        SettingsParts::setQuietly(*m_installedApps, m_state.values.shareInstalledApps);
        m_details->setVisible(m_state.values.shareStatistics);
        for (QCheckBox* toggle : { m_statistics, m_shareLocation, m_installedApps })
            toggle->setEnabled(true);
    });
}

void PrivacyCard::setStatistics(bool enabled)
{
    store([enabled] { return Preferences::setShareDeviceStatistics(enabled); }, enabled, *m_statistics,
        m_state.values.shareStatistics,
        [this, enabled] {
            m_details->setVisible(enabled);
            followLocation(enabled);
        });
}

void PrivacyCard::setLocation(bool enabled)
{
    store([enabled] { return Preferences::setValue(QStringLiteral("stats.location"), enabled); }, enabled,
        *m_shareLocation, m_state.values.shareLocation, [this, enabled] { followLocation(enabled); });
}

void PrivacyCard::setInstalledApps(bool enabled)
{
    store([enabled] { return Preferences::setValue(QStringLiteral("stats.installedApps"), enabled); }, enabled,
        *m_installedApps, m_state.values.shareInstalledApps, {});
}

void PrivacyCard::store(
    std::function<bool()> write, bool enabled, QCheckBox& toggle, bool& field, std::function<void()> saved)
{
    // The switch and the field live as long as the card, which the answer needs to find.
    m_state.files().run(
        this, std::move(write), [this, enabled, &toggle, &field, saved = std::move(saved)](bool written) {
            if (!written) {
                SettingsParts::setQuietly(toggle, field);
                m_state.show(SettingsParts::notSavedText(), true);
                return;
            }
            field = enabled;
            if (saved)
                saved();
            m_state.show(QStringLiteral("Saved"));
        });
}

void PrivacyCard::followLocation(bool enabled)
{
    if (!enabled) {
        m_location.stop();
        return;
    }
    m_location.requestAuthorization();
    m_location.startIfPermitted();
}

} // namespace zarvo
