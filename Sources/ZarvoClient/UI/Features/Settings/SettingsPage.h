#pragma once

#include "ZarvoClient/UI/Components/ModelClock.h"

#include <QWidget>

namespace zarvo {

class InlineFeedback;
class SettingsPageModel;
class SettingsPageState;
struct SettingsServices;

// Every user setting of the client in folding cards, under a title row with the notifications bell, with
// the one feedback line at the end of the scrolling column. Its state is read when it is made: the root view
// gets a new page each time the settings page is opened.
class SettingsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    // `model` and `services` outlive the page.
    SettingsPage(SettingsPageModel& model, SettingsServices& services, ModelClock& clock = ModelClock::system(),
        QWidget* parent = nullptr);

    SettingsPageState& state() const { return *m_state; }

private:
    QWidget* titleRow(QWidget* parent);
    void showUnread();
    void openNotifications();
    void showFeedback();

    SettingsPageModel& m_model;
    SettingsPageState* m_state;
    QWidget* m_unreadDot = nullptr;
    InlineFeedback* m_feedback = nullptr;
};

} // namespace zarvo
