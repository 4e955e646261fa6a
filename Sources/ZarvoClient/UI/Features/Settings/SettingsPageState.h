#pragma once

#include "ZarvoClient/UI/Components/ModelClock.h"
#include "ZarvoClient/UI/Features/Settings/SettingsFiles.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zarvo {

// What one settings page shows between its creation and its end: the settings read when the page is made
// (nothing observes them afterwards), the queue its cards write them on, and the one transient feedback line
// every card reports through. GUI thread only.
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

    // Starts reading every starting value off the GUI thread; `files` must outlive the state.
    explicit SettingsPageState(
        SettingsFiles& files, ModelClock& clock = ModelClock::system(), QObject* parent = nullptr);

    // The values as read, then as the cards saved them; the defaults until isLoaded().
    SettingsFiles::Values values;
    bool isLoaded() const { return m_isLoaded; }
    // Runs `show` once the values are read: now, or when they arrive unless `receiver` is gone by then.
    void whenLoaded(QObject* receiver, std::function<void()> show);
    SettingsFiles& files() const { return m_files; }

    const std::optional<Feedback>& feedback() const { return m_feedback; }
    // Shows the text until its own countdown ends (longer for an error); a later text is never cleared by an
    // earlier countdown.
    void show(const QString& text, bool isError = false);

signals:
    void loaded();
    void feedbackChanged();

private:
    SettingsFiles& m_files;
    ModelClock& m_clock;
    bool m_isLoaded = false;
    std::optional<Feedback> m_feedback;
    quint64 m_feedbackGeneration = 0;
};

} // namespace zarvo
