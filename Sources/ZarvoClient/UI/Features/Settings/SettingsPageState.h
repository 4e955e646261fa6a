#pragma once

#include "ZarvoClient/UI/Model/ModelClock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace zarvo {

// What one settings page shows between its creation and its end: the settings read when the page is made
// (nothing observes them afterwards) and the one transient feedback line every card reports through.
// GUI thread only.
class SettingsPageState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPageState)

public:
    struct Feedback
    {
        QString text;
        bool isError = false;
        bool operator==(const Feedback&) const = default;
    };

    static constexpr std::chrono::milliseconds feedbackDuration { 2500 };
    // An error stays long enough to read its next step.
    static constexpr std::chrono::milliseconds errorFeedbackDuration { 10000 };

    // Reads every starting value now, from the flag files and the user's settings.
    explicit SettingsPageState(ModelClock& clock = ModelClock::system(), QObject* parent = nullptr);

    bool autoConnect = false;
    bool shareStatistics = false;
    bool systemBanners = true;
    QString saveFolder;
    bool autoUpdate = true;
    bool shareLocation = false;
    bool shareInstalledApps = false;

    const std::optional<Feedback>& feedback() const { return m_feedback; }
    // Shows the text until its own countdown ends (longer for an error); a later text is never cleared by an
    // earlier countdown.
    void show(const QString& text, bool isError = false);

signals:
    void feedbackChanged();

private:
    ModelClock& m_clock;
    std::optional<Feedback> m_feedback;
    quint64 m_feedbackGeneration = 0;
};

} // namespace zarvo
