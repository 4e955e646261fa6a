#pragma once

#include "ZarvoClient/Core/QKDActivity.h"
#include "ZarvoClient/UI/Components/ConnectionState.h"
#include "ZarvoClient/UI/Model/AppRoute.h"
#include "ZarvoClient/UI/Shell/TrayStatus.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QMenu;
class QShortcut;
class QStackedLayout;
class QStackedWidget;

namespace zarvo {

class Banner;
class BottomNav;
class LoadingScreen;
class TopBar;

// The whole content of the main window: the account gate, the start-up screen or the application shell for
// one page (top bar, the control-tower and post-quantum-library banners, the page, the bottom bar), over the
// shell background, mirrored for right-to-left languages. It keeps no state of its own beyond what it is
// given; the pages are handed in.
class RootView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    static QString towerBannerText();

    explicit RootView(QWidget* parent = nullptr);

    // The account gate shows whatever the route says while no account is active.
    void setRoute(const AppRoute& route, bool hasActiveAccount);
    void setTowerConnected(bool connected);
    void setPostQuantumLibrary(bool available, const QString& diagnostics);
    void setUnreadNotifications(int count);
    void setActivity(QKDActivity activity);
    // Stops the top bar's reload spinning once the connection's details are in.
    void finishReload();
    // Ctrl+Shift+R reconnects exactly while the tunnel is not connected.
    void setConnectionState(ConnectionState state);
    // The window's context menu: the tray item's menu for the same status, so both offer the same commands.
    void setMenuStatus(const TrayStatus& status);
    // The view shown for the page (or the account gate); the root view takes ownership.
    void setPageView(AppPage page, QWidget* view);
    // Makes the page's view the first time the page shows, unless a view was handed in before.
    void setPageMaker(AppPage page, std::function<QWidget*()> make);
    // Makes the account gate now and again whenever it comes back after the start-up screen, which drops it:
    // nothing is typed into it before that screen.
    void setAccountGateMaker(std::function<QWidget*()> make);
    // Mirrors the content when the language is written right to left.
    void setLanguage(const QString& language);

    // Null until a page first shows or is handed in.
    TopBar* topBar() const { return m_topBar; }
    BottomNav* bottomNav() const { return m_bottomNav; }
    bool showsShell() const;
    bool showsTowerBanner() const;
    bool showsLibraryBanner() const;
    QWidget* shownContent() const;
    // The context menu opened from the keyboard (Shift+F10 or the Menu key) while shown; null otherwise.
    QMenu* keyboardMenu() const;

signals:
    void routeChosen(const AppRoute& route);
    void reloadRequested();
    void reconnectRequested();
    // The context menu's commands, named as the tray item's.
    void connectRequested();
    void disconnectRequested();
    void openRequested();
    void checkForUpdatesRequested();
    void aboutRequested();
    void quitRequested();
    // The control-tower watch runs exactly while the application shell or the start-up screen shows and the window is
    // not hidden.
    void towerWatchChanged(bool running);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateBanners();
    bool watchesTower() const { return (showsShell() || showsLoading()) && !m_windowHidden; }
    bool showsLoading() const;
    void announceTowerWatch(bool before);
    void focusPage(QWidget* page);
    void tabInScreenOrder();
    void makeShell();
    void makeGate();
    void dropGate();
    void openMenuAtFocus();

    AppRoute m_route = AppRoute::accounts();
    bool m_hasActiveAccount = false;
    // Hidden after having been shown; a root never shown yet follows its route alone.
    bool m_windowHidden = false;
    bool m_towerConnected = true;
    bool m_libraryAvailable = true;
    QString m_diagnostics;
    int m_unreadNotifications = 0;
    QKDActivity m_activity = QKDActivity::idle;
    QStackedLayout* m_routes;
    QWidget* m_gateHolder;
    std::function<QWidget*()> m_gateMaker;
    QWidget* m_gate = nullptr;
    QWidget* m_shell = nullptr;
    LoadingScreen* m_loading = nullptr;
    TopBar* m_topBar = nullptr;
    Banner* m_towerBanner = nullptr;
    Banner* m_libraryBanner = nullptr;
    QStackedWidget* m_pages = nullptr;
    BottomNav* m_bottomNav = nullptr;
    std::map<AppPage, QWidget*> m_pageViews;
    std::map<AppPage, std::function<QWidget*()>> m_pageMakers;
    QShortcut* m_reconnect;
    QPointer<QMenu> m_keyboardMenu;
    // Shown for a page whose view is not handed in, so no other page's view stands in for it.
    QWidget* m_noPage = nullptr;
};

} // namespace zarvo
