#include "ZarvoClient/UI/Features/Connection/NetworkPage.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Components/WorldLayer.h"
#include "ZarvoClient/UI/Features/Connection/BootTimeClock.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/DetailsPanel.h"
#include "ZarvoClient/UI/Features/Connection/LogPanel.h"
#include "ZarvoClient/UI/Features/Connection/NetworkPageModel.h"
#include "ZarvoClient/UI/Features/Connection/NotificationToast.h"
#include "ZarvoPlatform/SettingsPanes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

using NetworkRules::Subview;

// A carousel arrow: the chevron on a small round surface, without button chrome.
class ArrowButton final : public QAbstractButton
{
public:
    ArrowButton(const QString& symbol, const QString& words, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(words);
        setAccessibleName(words);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const qreal side = Symbol::sideFor(13);
        const qreal ratio = devicePixelRatioF();
        QImage glyph = Symbol::image(m_symbol, Theme::textSecondary(), int(side * ratio));
        glyph.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF((width() - side) / 2, (height() - side) / 2), glyph);
    }

private:
    QString m_symbol;
};

// A scroll view whose content sits inside the given margins, without a scroll bar: the wheel and the keyboard's
// focus move it when banners make the panel taller than the page, and the page brings an issue into view.
QScrollArea* scrolling(QWidget* content, const QMargins& margins, QWidget* parent)
{
    QScrollArea* scroll = ViewParts::verticalScroll(parent, QStringLiteral("panelScroll"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    layout->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

void openSettingsPane(const QString& url)
{
    if (const auto pane = SettingsPanes::fromURL(url))
        SettingsPanes::open(*pane);
}

} // namespace

NetworkPage::NetworkPage(NetworkPageModel& model, QWidget* speedView, QWidget* parent)
    : NetworkPage(model, speedView, Options {}, parent)
{
}

NetworkPage::NetworkPage(NetworkPageModel& model, QWidget* speedView, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_toastClock(options.toastClock ? *options.toastClock : BootTimeClock::shared())
{
    setObjectName(QStringLiteral("networkPage"));
    m_world = new WorldLayer(this);
    m_world->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_panels = new QStackedWidget(this);
    m_panels->setObjectName(QStringLiteral("networkPanels"));
    // The tunnel service's link leads into the client's own settings; the others to the desktop's.
    m_main = new MainPanel(m_model.connection(), m_model.identity(), m_model.session(),
        [this, desktop = options.openSettings ? options.openSettings : MainPanel::OpenSettings(openSettingsPane)](
            const QString& url) {
            if (url == ConnectionViewModel::tunnelServiceSettingsURL)
                m_model.openTunnelServiceSettings();
            else
                desktop(url);
        });
    m_mainScroll = scrolling(m_main, {}, m_panels);
    m_panels->addWidget(m_mainScroll);
    // Arriving on the page, the keyboard starts on the power button.
    setFocusProxy(m_main->powerButton());
    // After the panel's layout has placed the new banner.
    connect(m_main, &MainPanel::bannersChanged, this, &NetworkPage::placeOverlays, Qt::QueuedConnection);
    connect(m_main, &MainPanel::bannersChanged, this, &NetworkPage::showIssue, Qt::QueuedConnection);
    const QMargins arrowRoom(44, 18, 44, 24);
    speedView->setObjectName(speedView->objectName().isEmpty() ? QStringLiteral("speedView") : speedView->objectName());
    m_panels->addWidget(scrolling(speedView, arrowRoom, m_panels));
    m_panels->addWidget(scrolling(new DetailsPanel(m_model.connection(), m_model.session()), arrowRoom, m_panels));
    m_logs = new LogPanel(m_model.session());
    m_panels->addWidget(scrolling(m_logs, arrowRoom, m_panels));

    m_left = new ArrowButton(QStringLiteral("chevron.left"), tr("Previous panel"), this);
    m_left->setObjectName(QStringLiteral("carouselLeft"));
    m_right = new ArrowButton(QStringLiteral("chevron.right"), tr("Next panel"), this);
    m_right->setObjectName(QStringLiteral("carouselRight"));
    connect(m_left, &QAbstractButton::clicked, this, [this] {
        if (const auto to = NetworkRules::previous(m_subview))
            setSubview(*to);
    });
    connect(m_right, &QAbstractButton::clicked, this, [this] {
        if (const auto to = NetworkRules::next(m_subview))
            setSubview(*to);
    });

    m_toast = new NotificationToast(this);
    m_toast->hide();
    connect(m_toast, &NotificationToast::opened, &m_model, &NetworkPageModel::openNotifications);
    connect(m_toast, &NotificationToast::dismissed, this, [this] {
        if (m_toastShownId)
            m_model.retireToast(*m_toastShownId);
    });
    connect(&m_model, &NetworkPageModel::toastNotificationChanged, this, &NetworkPage::refreshToast);

    // The log follows the lines the view-model holds, as the tunnel adds them.
    connect(
        &m_model.session(), &ConnectionSessionViewModel::connectionLogLinesChanged, this, &NetworkPage::refreshLogs);

    setSubview(Subview::main);
}

void NetworkPage::setSubview(Subview subview)
{
    m_subview = subview;
    m_panels->setCurrentIndex(int(subview));
    m_world->setVisible(subview == Subview::main);
    m_left->setVisible(NetworkRules::previous(subview).has_value());
    m_right->setVisible(NetworkRules::next(subview).has_value());
    refreshLogs();
    refreshToast();
}

NotificationToast* NetworkPage::shownToast() const
{
    return m_toast->isVisibleTo(this) ? m_toast : nullptr;
}

void NetworkPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.session().setSessionTimeShown(true);
    refreshLogs();
    refreshToast();
}

void NetworkPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model.session().setSessionTimeShown(false);
    hideToast();
}

void NetworkPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void NetworkPage::placeOverlays()
{
    m_world->setGeometry(rect());
    m_panels->setGeometry(rect());
    const int middle = (height() - m_left->height()) / 2;
    m_left->move(6, middle);
    m_right->move(width() - 6 - m_right->width(), middle);
    // At the foot of the page, clear of the connection time and the power button at the top; never over a banner,
    // whose error is what the person has to read: then at the top, where the time stands still while one shows.
    const int toastWidth = std::max(0, width() - 2 * 21);
    const int toastHeight = std::max(m_toast->minimumHeight(), m_toast->heightForWidth(toastWidth));
    QRect card(21, std::max(0, height() - toastHeight - 16), toastWidth, toastHeight);
    const QPoint panel = m_main->mapTo(this, QPoint(0, 0));
    const QList<QRect> banners = m_main->bannerAreas();
    if (std::ranges::any_of(banners, [&](const QRect& banner) { return banner.translated(panel).intersects(card); }))
        card.moveTop(8);
    m_toast->setGeometry(card);
    m_world->lower();
    m_left->raise();
    m_right->raise();
    m_toast->raise();
}

void NetworkPage::showIssue()
{
    // A new banner shows on the event loop's next turn and has its place once the layouts have run.
    QTimer::singleShot(0, this, [this] {
        auto* issue = m_main->findChild<QWidget*>(QStringLiteral("connectionIssueBanner"));
        if (issue == nullptr || !issue->isVisibleTo(m_main))
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_mainScroll->ensureWidgetVisible(issue, 0, 8);
    });
}

void NetworkPage::refreshToast()
{
    const bool placed = isVisible() && m_subview == Subview::main;
    const std::optional<NotificationRecord> record = placed ? m_model.toastNotification() : std::nullopt;
    if (!record) {
        hideToast();
        return;
    }
    m_toast->setRecord(*record);
    if (m_toastShownId == record->id)
        return;
    // A card that comes on screen, or a newer record, starts its own wait; an earlier one goes stale.
    m_toastShownId = record->id;
    const quint64 wait = ++m_toastWait;
    placeOverlays();
    m_toast->show();
    m_toastClock.after(toastDuration, this, [this, wait, id = record->id] {
        if (wait == m_toastWait)
            m_model.retireToast(id);
    });
}

void NetworkPage::hideToast()
{
    m_toastShownId.reset();
    ++m_toastWait;
    m_toast->hide();
}

void NetworkPage::refreshLogs()
{
    if (m_subview == Subview::logs)
        m_logs->refresh();
}

} // namespace zarvo
