#pragma once

#include "ZarvoClient/UI/Shell/TrayStatus.h"

#include <optional>

#include <QObject>

namespace zarvo {

class AppModel;
class RootView;
class StatusItemController;
struct ProfileRecord;

// Keeps the shell's views and the tray item showing the view-model's state and hands what they ask for to
// the model's operations. Only the model changes state; the views follow it. GUI thread only.
class ShellBinding final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShellBinding)

public:
    // Shows the model's current state at once. The model, the views and the tray must outlive the binding.
    ShellBinding(AppModel& model, RootView& root, StatusItemController& tray, QObject* parent = nullptr);

    // The tray's status from the model's state; the address comes from the cached connection details.
    static TrayStatus trayStatus(const AppModel& model);
    // The profile as the tray names it: its name, else its file name without the extension.
    static QString profileDisplayName(const ProfileRecord& profile);

private:
    void showRoute();
    void showTray();
    void reload();

    AppModel& m_model;
    RootView& m_root;
    StatusItemController& m_tray;
    // The time and the details change together once a second: the tray and the menu hear of the pair once.
    std::optional<TrayStatus> m_shownTray;
};

} // namespace zarvo
