#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"

namespace zarvo {

SettingsPageState::SettingsPageState(SettingsFiles& files, ModelClock& clock, QObject* parent)
    : QObject(parent)
    , m_files(files)
    , m_clock(clock)
{
    m_files.read(this, [this](const SettingsFiles::Values& read) {
        values = read;
        m_isLoaded = true;
        emit loaded();
    });
}

void SettingsPageState::whenLoaded(QObject* receiver, std::function<void()> show)
{
    if (m_isLoaded)
        show();
    else
        connect(this, &SettingsPageState::loaded, receiver, std::move(show), Qt::SingleShotConnection);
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
