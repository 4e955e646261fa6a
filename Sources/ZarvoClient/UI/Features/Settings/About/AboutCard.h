#pragma once

#include "ZarvoClient/UI/Features/Settings/About/AboutCardServices.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace zarvo {

class ExpandableCard;
class InlineFeedback;
class SettingsPageState;

// The settings page's last card: the automatic-update switch, the manual check and the install of an offered
// update, the version and the capabilities the client depends on, the data folder and the uninstall.
class AboutCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutCard)

public:
    AboutCard(SettingsPageState& page, AboutCardServices services, QWidget* parent = nullptr);

    ExpandableCard& card() const { return *m_card; }
    // The install confirmation while it is shown.
    QMessageBox* confirmation() const { return m_confirmation; }

    void setAutoUpdate(bool on);
    // Asks before installing the update on offer now; that one is what "Download and update" installs.
    void confirmInstall();
    void revealDataFolder();

private:
    void rebuildUpdates();
    void rebuildCapabilities();

    SettingsPageState& m_page;
    AboutCardServices m_services;
    ExpandableCard* m_card;
    QVBoxLayout* m_updates;
    // Made once: a rebuild that replaced the focused button would hand the focus, and the page's scroll
    // position, to whatever comes next.
    QPushButton* m_check = nullptr;
    QHBoxLayout* m_installSlot = nullptr;
    InlineFeedback* m_updateLine = nullptr;
    QVBoxLayout* m_capabilities;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace zarvo
