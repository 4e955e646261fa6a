#pragma once

#include "ZarvoClient/UI/Features/Settings/LatestAnswer.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCardServices.h"

#include <QWidget>

class QCheckBox;
class QColor;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zarvo {

// The endpoint agent inside the Permissions card: its state, the install while it is missing, the on/off
// switch and restart once it is there, and the automatic-install switch. All work goes to the agent manager
// off the GUI thread; what it reports comes back through reloads.
class EndpointAgentSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EndpointAgentSection)

public:
    explicit EndpointAgentSection(AgentSectionServices services, QWidget* parent = nullptr);

    const SecurityAgentStatus& status() const { return m_status; }
    const SecurityAgentPreferences& preferences() const { return m_preferences; }
    bool isInstalling() const { return m_installing; }
    const QString& error() const { return m_error; }
    // The one-line state word of the header.
    QString subtitle() const;

    // Reloads the status and the preferences; a periodic reload is skipped while another runs.
    void refresh(LatestAnswer::Origin origin);
    void install();
    void setEnabled(bool enabled);
    void restart();
    void setAutoInstall(bool on);

signals:
    void statusChanged();

private:
    // Everything changes in place: texts, switches (quietly) and which controls show.
    void showState();
    QWidget* makeInstallGroup();
    QWidget* makeInstalledGroup();
    void showInstallGroup();
    void showInstalledGroup();
    // Puts `text` in the note, a wrapped label, in the note's place.
    void renewNote(QLabel*& note, const QString& text, const QColor& colour);

    AgentSectionServices m_services;
    SecurityAgentStatus m_status;
    SecurityAgentPreferences m_preferences;
    bool m_installing = false;
    QString m_error;
    LatestAnswer m_reloads;
    QVBoxLayout* m_column;
    QHBoxLayout* m_headerRow = nullptr;
    QWidget* m_state = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_installGroup = nullptr;
    QLabel* m_packageProblem = nullptr;
    QPushButton* m_installButton = nullptr;
    QCheckBox* m_autoInstall = nullptr;
    QWidget* m_installedGroup = nullptr;
    QWidget* m_manager = nullptr;
    QWidget* m_enrolled = nullptr;
    QWidget* m_agent = nullptr;
    QWidget* m_version = nullptr;
    QCheckBox* m_enabled = nullptr;
    QPushButton* m_restartButton = nullptr;
    QLabel* m_errorNote = nullptr;
};

} // namespace zarvo
