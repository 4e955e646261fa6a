#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

namespace zarvo {

SettingsPageState::SettingsPageState(ModelClock& clock, QObject* parent)
    : QObject(parent)
    , autoConnect(Files::readBoolPreference(AppPaths::preferencesFile(), false))
    , shareStatistics(Files::readBoolPreference(AppPaths::statisticsFile(), false))
    , systemBanners(Preferences::systemBanners())
    , saveFolder(Preferences::transferSaveFolder())
    , autoUpdate(Files::readBoolPreference(AppPaths::autoUpdateFile(), true))
    , shareLocation(Preferences::value(QStringLiteral("stats.location")).toBool())
    , shareInstalledApps(Preferences::value(QStringLiteral("stats.installedApps")).toBool())
    , m_clock(clock)
{
}

void SettingsPageState::show(const QString& text, bool isError)
{
    m_feedback = Feedback { text, isError };
    const quint64 generation = ++m_feedbackGeneration;
    emit feedbackChanged();
    m_clock.after(isError ? errorFeedbackDuration : feedbackDuration, this, [this, generation] {
        if (generation != m_feedbackGeneration || !m_feedback)
            return;
        m_feedback.reset();
        emit feedbackChanged();
    });
}

} // namespace zarvo
