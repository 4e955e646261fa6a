#include "ZarvoClient/UI/Shell/RootView.h"

#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Shell/BottomNav.h"
#include "ZarvoClient/UI/Shell/LoadingScreen.h"
#include "ZarvoClient/UI/Shell/TopBar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zarvo {

QString RootView::towerBannerText()
{
    return tr("Not connected to your company's server \u2014 access changes and certificates cannot arrive right "
              "now. Check this computer's internet connection; if this stays, tell your administrator.");
}

RootView::RootView(QWidget* parent)
    : QWidget(parent)
    , m_gateHolder(new QWidget(this))
    , m_reconnect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this))
{
    // It paints the whole shell background, opaque: the window is not painted beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_reconnect->setContext(Qt::WindowShortcut);
    connect(m_reconnect, &QShortcut::activated, this, &RootView::reconnectRequested);
    // The window has no menu bar: the application's commands open from its context menu, by the pointer or,
    // as everywhere on the desktop, by Shift+F10 and the Menu key.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const QKeySequence& keys : { QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu) }) {
        auto* opens = new QShortcut(keys, this);
        opens->setContext(Qt::WindowShortcut);
        connect(opens, &QShortcut::activated, this, &RootView::openMenuAtFocus);
    }
    setMenuStatus(TrayStatus { false });

    m_routes = new QStackedLayout(this);
    m_routes->setContentsMargins(0, 0, 0, 0);
    auto* gateLayout = new QVBoxLayout(m_gateHolder);
    gateLayout->setContentsMargins(0, 0, 0, 0);
    m_routes->addWidget(m_gateHolder);
    m_routes->setCurrentWidget(m_gateHolder);
    setLanguage(L10n::currentLanguage());
}

void RootView::makeShell()
{
    // Made the first time a page shows or is handed in: the gate and the start-up screen come first.
    if (m_shell)
        return;
    m_shell = new QWidget(this);
    m_topBar = new TopBar(m_shell);
    m_towerBanner = new Banner(Banner::Kind::warning, towerBannerText(), {}, m_shell);
    m_pages = new QStackedWidget(m_shell);
    m_bottomNav = new BottomNav(m_shell);
    m_noPage = new QWidget(m_pages);

    auto* shellColumn = new QVBoxLayout(m_shell);
    shellColumn->setContentsMargins(0, 0, 0, 0);
    shellColumn->setSpacing(0);
    shellColumn->addWidget(m_topBar);
    shellColumn->addWidget(m_towerBanner);
    shellColumn->addWidget(m_pages, 1);
    shellColumn->addWidget(m_bottomNav);
    m_pages->addWidget(m_noPage);
    // Laid out the first time it shows: the stack measures every page it holds.
    m_shell->hide();

    connect(m_bottomNav, &BottomNav::routeChosen, this, &RootView::routeChosen);
    connect(m_topBar, &TopBar::reloadRequested, this, &RootView::reloadRequested);
    m_bottomNav->setUnreadNotifications(m_unreadNotifications);
    m_topBar->setActivity(m_activity);
    updateBanners();
}

void RootView::setRoute(const AppRoute& route, bool hasActiveAccount)
{
    const bool watchedBefore = watchesTower();
    m_route = route;
    m_hasActiveAccount = hasActiveAccount;
    if (!hasActiveAccount || route.kind == AppRoute::Kind::accounts) {
        makeGate();
        m_routes->setCurrentWidget(m_gateHolder);
    } else if (route.kind == AppRoute::Kind::boot) {
        // Made the first time it shows: with no account the gate comes first.
        if (!m_loading)
            m_routes->addWidget(m_loading = new LoadingScreen(LoadingScreen::defaultBusyPeriod, this));
        m_loading->setServerReachable(m_towerConnected);
        m_routes->setCurrentWidget(m_loading);
        dropGate();
    } else {
        makeShell();
        m_topBar->setRoute(route);
        m_bottomNav->setCurrent(route.page);
        if (const auto maker = m_pageMakers.find(route.page); maker != m_pageMakers.end()) {
            const std::function<QWidget*()> make = std::move(maker->second);
            m_pageMakers.erase(maker);
            if (!m_pageViews.contains(route.page))
                setPageView(route.page, make());
        }
        const auto view = m_pageViews.find(route.page);
        QWidget* shown = view != m_pageViews.end() ? view->second : m_noPage;
        const bool arrived = m_pages->currentWidget() != shown || m_routes->currentWidget() != m_shell;
        if (m_routes->indexOf(m_shell) < 0)
            m_routes->addWidget(m_shell);
        m_pages->setCurrentWidget(shown);
        m_routes->setCurrentWidget(m_shell);
        if (arrived)
            focusPage(shown);
    }
    announceTowerWatch(watchedBefore);
}

void RootView::focusPage(QWidget* page)
{
    // A page's own choice (its focus proxy) first, else the first control it has; the keyboard never stays on
    // a page that went.
    if (page->focusProxy() && page->focusProxy()->isEnabled() && page->focusProxy()->isVisibleTo(page)) {
        page->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget* stop : ViewParts::tabStops(page)) {
        if (stop != page && stop->isEnabled() && stop->isVisibleTo(page)) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

QMenu* RootView::keyboardMenu() const
{
    return m_keyboardMenu;
}

void RootView::openMenuAtFocus()
{
    // Under the control with the focus, where the keyboard is; the window's middle without one.
    const QWidget* focused = QApplication::focusWidget();
    const QPoint at = focused != nullptr && isAncestorOf(focused)
        ? focused->mapToGlobal(QPoint(focused->width() / 2, focused->height()))
        : mapToGlobal(rect().center());
    if (m_keyboardMenu)
        m_keyboardMenu->close();
    m_keyboardMenu = new QMenu(this);
    m_keyboardMenu->setObjectName(QStringLiteral("windowMenu"));
    m_keyboardMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_keyboardMenu->addActions(actions());
    m_keyboardMenu->popup(at);
}

void RootView::tabInScreenOrder()
{
    // Pages and banners made after the bars would come after them in the Tab order; it follows the screen: the
    // top bar, the banners, the page, the navigation.
    ViewParts::tabInLayoutOrder(m_shell);
}

void RootView::announceTowerWatch(bool before)
{
    if (watchesTower() != before)
        emit towerWatchChanged(watchesTower());
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool before = watchesTower();
    m_windowHidden = false;
    announceTowerWatch(before);
}

void RootView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    const bool before = watchesTower();
    m_windowHidden = true;
    announceTowerWatch(before);
}

bool RootView::showsShell() const
{
    return m_shell && m_routes->currentWidget() == m_shell;
}

bool RootView::showsLoading() const
{
    return m_loading && m_routes->currentWidget() == m_loading;
}

QWidget* RootView::shownContent() const
{
    if (m_routes->currentWidget() == m_gateHolder)
        return m_gate;
    if (showsShell())
        return m_pages->currentWidget();
    return m_routes->currentWidget();
}

void RootView::setTowerConnected(bool connected)
{
    m_towerConnected = connected;
    if (m_loading)
        m_loading->setServerReachable(connected);
    updateBanners();
}

void RootView::setPostQuantumLibrary(bool available, const QString& diagnostics)
{
    m_libraryAvailable = available;
    m_diagnostics = diagnostics;
    updateBanners();
}

void RootView::updateBanners()
{
    if (!m_shell)
        return;
    m_towerBanner->setVisible(!m_towerConnected);
    delete m_libraryBanner;
    m_libraryBanner = nullptr;
    if (m_libraryAvailable)
        return;
    // Below the tower banner, above the page.
    m_libraryBanner = new Banner(Banner::Kind::error, m_diagnostics, {}, m_shell);
    static_cast<QVBoxLayout*>(m_shell->layout())->insertWidget(2, m_libraryBanner);
    tabInScreenOrder();
}

bool RootView::showsTowerBanner() const
{
    return !m_towerConnected;
}

bool RootView::showsLibraryBanner() const
{
    return !m_libraryAvailable;
}

void RootView::setUnreadNotifications(int count)
{
    m_unreadNotifications = count;
    if (m_bottomNav)
        m_bottomNav->setUnreadNotifications(count);
}

void RootView::setActivity(QKDActivity activity)
{
    m_activity = activity;
    if (m_topBar)
        m_topBar->setActivity(activity);
}

void RootView::finishReload()
{
    if (m_topBar)
        m_topBar->finishReload();
}

void RootView::setConnectionState(ConnectionState state)
{
    m_reconnect->setEnabled(state != ConnectionState::connected);
}

void RootView::setMenuStatus(const TrayStatus& status)
{
    TrayRules::fill(*this, TrayRules::menu(status), [this](TrayAction action) { TrayRules::request(*this, action); });
}

void RootView::setPageView(AppPage page, QWidget* view)
{
    makeShell();
    bool focusWasThere = false;
    if (const auto old = m_pageViews.find(page); old != m_pageViews.end()) {
        const QWidget* focused = QApplication::focusWidget();
        focusWasThere = focused != nullptr && old->second->isAncestorOf(focused);
        delete old->second;
    }
    m_pageViews[page] = view;
    m_pages->addWidget(view);
    tabInScreenOrder();
    if (showsShell() && m_route.page == page) {
        m_pages->setCurrentWidget(view);
        // A page shown and made anew (the settings page is, on each visit) takes the focus the old one had.
        if (focusWasThere)
            focusPage(view);
    }
}

void RootView::setPageMaker(AppPage page, std::function<QWidget*()> make)
{
    m_pageMakers[page] = std::move(make);
    if (showsShell() && m_route.page == page)
        setRoute(m_route, m_hasActiveAccount);
}

void RootView::setAccountGateMaker(std::function<QWidget*()> make)
{
    dropGate();
    m_gateMaker = std::move(make);
    makeGate();
}

void RootView::makeGate()
{
    if (m_gate || !m_gateMaker)
        return;
    m_gate = m_gateMaker();
    m_gate->setParent(m_gateHolder);
    m_gateHolder->layout()->addWidget(m_gate);
}

void RootView::dropGate()
{
    // Later: the route may change from one of the gate's own controls.
    if (m_gate)
        ViewParts::dropLater(std::exchange(m_gate, nullptr));
}

void RootView::setLanguage(const QString& language)
{
    setLayoutDirection(L10n::rightToLeftLanguages().contains(language) ? Qt::RightToLeft : Qt::LeftToRight);
}

void RootView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::paintShellBackground(painter, rect());
}

} // namespace zarvo
