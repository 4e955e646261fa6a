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
        state.shareStatistics, QStringLiteral("shareStatistics"), this);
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
        QStringLiteral("Location"), state.shareLocation, QStringLiteral("shareLocation"), m_details);
    connect(m_shareLocation, &QCheckBox::toggled, this, &PrivacyCard::setLocation);
    details->addWidget(m_shareLocation);
    details->addWidget(note(QStringLiteral("Adds this computer's coordinates. The desktop asks for Location when you "
                                           "switch this on; decline it and the field is left out rather than sent "
                                           "empty."),
        9, Theme::textTertiary(), QStringLiteral("locationExplanation"), m_details));
    m_installedApps = SettingsParts::toggle(QStringLiteral("Installed applications"), state.shareInstalledApps,
        QStringLiteral("shareInstalledApps"), m_details);
    connect(m_installedApps, &QCheckBox::toggled, this, &PrivacyCard::setInstalledApps);
    details->addWidget(m_installedApps);
    details->addWidget(note(QStringLiteral("Lists what is installed. Works straight away, but only covers what this "
                                           "app can read."),
        9, Theme::textTertiary(), QStringLiteral("installedAppsExplanation"), m_details));
    m_details->setVisible(state.shareStatistics);
    m_card->addContent(m_details);
}

void PrivacyCard::setStatistics(bool enabled)
{
    if (!Preferences::setShareDeviceStatistics(enabled)) {
        SettingsParts::setQuietly(*m_statistics, m_state.shareStatistics);
        m_state.show(SettingsParts::notSavedText(), true);
        return;
    }
    m_state.shareStatistics = enabled;
    m_details->setVisible(enabled);
    followLocation(enabled);
    m_state.show(QStringLiteral("Saved"));
}

void PrivacyCard::setLocation(bool enabled)
{
    if (!store(QStringLiteral("stats.location"), enabled, *m_shareLocation, m_state.shareLocation))
        return;
    followLocation(enabled);
    m_state.show(QStringLiteral("Saved"));
}

void PrivacyCard::setInstalledApps(bool enabled)
{
    if (store(QStringLiteral("stats.installedApps"), enabled, *m_installedApps, m_state.shareInstalledApps))
        m_state.show(QStringLiteral("Saved"));
}

bool PrivacyCard::store(const QString& key, bool enabled, QCheckBox& toggle, bool& field)
{
    if (!Preferences::setValue(key, enabled)) {
        SettingsParts::setQuietly(toggle, field);
        m_state.show(SettingsParts::notSavedText(), true);
        return false;
    }
    field = enabled;
    return true;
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
