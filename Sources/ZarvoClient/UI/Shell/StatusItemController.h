#pragma once

#include "ZarvoClient/UI/Shell/TrayStatus.h"

#include <QHash>
#include <QIcon>
#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace zarvo {

// The client's item in the desktop's tray: its icon and tooltip follow the connection; a click opens the
// main window; its menu, built afresh each time it opens, offers the status, Connect or Disconnect, Open,
// the application's commands and Quit. It only asks: the owner carries out what the signals request.
class StatusItemController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusItemController)

public:
    explicit StatusItemController(QObject* parent = nullptr);
    ~StatusItemController() override;

    // Shows the item, disconnected; a second call leaves the one item there is.
    void install();
    // Takes the item away; safe without an item. A later install() shows a fresh one.
    void remove();
    bool isInstalled() const { return m_item != nullptr; }

    // Follows the status; a changed look writes one line to the client log.
    void setStatus(const TrayStatus& status);

    QSystemTrayIcon* item() const { return m_item.get(); }
    QMenu* menu() const { return m_menu.get(); }
    QString iconName() const { return m_appearance.iconName; }

    // The tray icon of the name from the icons resource folder (cached), else a stand-in that is looked for
    // again next time.
    QIcon icon(const QString& name);

signals:
    void connectRequested();
    void disconnectRequested();
    void openRequested();
    void checkForUpdatesRequested();
    void aboutRequested();
    void quitRequested();

private:
    void apply();
    void rebuildMenu();

    std::unique_ptr<QSystemTrayIcon> m_item;
    std::unique_ptr<QMenu> m_menu;
    TrayStatus m_status;
    TrayAppearance m_appearance;
    QString m_loggedLine;
    QHash<QString, QIcon> m_iconCache;
};

} // namespace zarvo
