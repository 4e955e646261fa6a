#pragma once

#include "ZarvoClient/Core/QKDActivity.h"
#include "ZarvoClient/UI/Model/AppRoute.h"

#include <QWidget>

namespace zarvo {

class QKDActivityBar;
class TopBarButton;

// The strip across the top of the shell that does the missing title bar's work: the wordmark as the
// window's drag handle, Reload and Close, a hairline under every page but the network page and, during
// a peer transfer, the sweep of its phase.
class TopBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBar)

public:
    static constexpr int barHeight = 38;

    explicit TopBar(QWidget* parent = nullptr);

    void setRoute(const AppRoute& route);
    void setActivity(QKDActivity activity);

    bool isRefreshing() const;
    // The sweep while a transfer runs, else none.
    QKDActivityBar* activityBar() const { return m_activityBar; }
    TopBarButton* reloadButton() const { return m_reload; }
    TopBarButton* closeButton() const { return m_close; }

public slots:
    // A reload's work has returned: the glyph eases back to rest (the first of overlapping reloads ends it).
    void finishReload();

signals:
    // Reload was pressed: reload the start-up payload, reconcile, refresh the connection data, then call
    // finishReload(). A second press asks again.
    void reloadRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeActivityBar();

    AppRoute m_route = AppRoute::app(AppPage::network);
    QKDActivityBar* m_activityBar = nullptr;
    TopBarButton* m_reload;
    TopBarButton* m_close;
};

} // namespace zarvo
