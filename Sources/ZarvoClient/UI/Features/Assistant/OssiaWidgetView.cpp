#include "ZarvoClient/UI/Features/Assistant/OssiaWidgetView.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaChatView.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaConversationRules.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosureView.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaSidePanel.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zarvo {

namespace {

constexpr int slideMs = 160;
constexpr int menuInset = 10;

// Darkens the chat under the open panel and closes the panel when clicked.
class Scrim final : public QWidget
{
public:
    Scrim(OssiaWidget& widget, QWidget* parent)
        : QWidget(parent)
        , m_widget(widget)
    {
        setObjectName(QStringLiteral("scrim"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(0.28 * 255))); }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        m_widget.setPanelOpen(false);
    }

private:
    OssiaWidget& m_widget;
};

QIcon menuIcon(bool open)
{
    const int side = int(Symbol::sideFor(12));
    return QIcon(QPixmap::fromImage(Symbol::image(
        open ? QStringLiteral("chevron.right.2") : QStringLiteral("list.bullet"), Theme::textSecondary(), side * 2)));
}

} // namespace

QTimer& OssiaWidgetView::thinkingTick()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(OssiaConversationRules::thinkingTickMs);
        timer->start();
    }
    return *timer;
}

OssiaWidgetView::OssiaWidgetView(OssiaWidget& widget, QWidget* parent)
    : QWidget(parent)
    , m_widget(widget)
{
    setObjectName(QStringLiteral("ossiaWidget"));
    m_loading
        = ViewParts::text(QStringLiteral("Loading…"), 11, Theme::textSecondary(), this, QStringLiteral("loading"));
    m_loading->setFont(Theme::font(11));
    m_loading->setAlignment(Qt::AlignCenter);
    m_disclosure = new OssiaDisclosureView(widget, this);
    m_chatScreen = makeChatScreen();
    // One screen shows at a time; the layout sizes whichever it is.
    auto* screens = new QVBoxLayout(this);
    screens->setContentsMargins(0, 0, 0, 0);
    for (QWidget* screen : { static_cast<QWidget*>(m_loading), static_cast<QWidget*>(m_disclosure), m_chatScreen })
        screens->addWidget(screen);
    m_chatScreen->installEventFilter(this);

    connect(&m_widget, &OssiaWidget::changed, this, &OssiaWidgetView::refresh);
    connect(&thinkingTick(), &QTimer::timeout, &m_widget, &OssiaWidget::tickThinking);
    refresh();
}

QWidget* OssiaWidgetView::makeChatScreen()
{
    auto* screen = new QWidget(this);
    screen->setObjectName(QStringLiteral("chatScreen"));
    m_chat = new OssiaChatView(m_widget, screen);

    m_menuButton = new QToolButton(screen);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setAutoRaise(true);
    const int side = int(Symbol::sideFor(12));
    m_menuButton->setIconSize(QSize(side, side));
    connect(m_menuButton, &QToolButton::clicked, &m_widget, [this] { m_widget.setPanelOpen(!m_widget.panelOpen()); });

    m_scrim = new Scrim(m_widget, screen);
    m_scrim->hide();
    m_panel = new OssiaSidePanel(m_widget, screen);
    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
    shadow->setBlurRadius(12);
    shadow->setOffset(-4, 0);
    m_panel->setGraphicsEffect(shadow);
    m_panel->hide();

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_panel->move(value.toInt(), 0);
        if (!m_widget.panelOpen() && value.toInt() >= m_chatScreen->width())
            m_panel->hide();
    });
    return screen;
}

OssiaWidgetView::Screen OssiaWidgetView::screen() const
{
    if (!m_widget.loaded())
        return Screen::loading;
    return m_widget.hasAccepted() ? Screen::chat : Screen::disclosure;
}

void OssiaWidgetView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_widget.load();
}

bool OssiaWidgetView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_chatScreen && event->type() == QEvent::Resize)
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void OssiaWidgetView::refresh()
{
    const Screen now = screen();
    m_loading->setVisible(now == Screen::loading);
    m_disclosure->setVisible(now == Screen::disclosure);
    m_chatScreen->setVisible(now == Screen::chat);
    if (now != Screen::chat)
        return;
    m_chat->refresh();
    const bool open = m_widget.panelOpen();
    m_menuButton->setIcon(menuIcon(open));
    m_menuButton->setToolTip(open ? QStringLiteral("Close menu") : QStringLiteral("Open menu"));
    m_menuButton->setAccessibleName(m_menuButton->toolTip());
    if (open)
        m_panel->refresh();
    if (open != m_panelShown)
        slidePanel(open);
}

void OssiaWidgetView::slidePanel(bool open)
{
    m_panelShown = open;
    m_scrim->setVisible(open);
    // The chat under the scrim is out of the keyboard's reach too, so Tab stays in the panel and its button.
    m_chat->setEnabled(!open);
    const int closedAt = m_chatScreen->width();
    const int start = m_panel->isVisible() ? m_panel->x() : closedAt;
    m_panel->move(start, 0);
    m_panel->show();
    m_panel->raise();
    m_slide->stop();
    m_slide->setStartValue(start);
    m_slide->setEndValue(open ? closedAt - OssiaSidePanel::width : closedAt);
    m_slide->start();
}

void OssiaWidgetView::placeOverlay()
{
    // A new size ends any slide where it was heading.
    m_slide->stop();
    m_panel->setVisible(m_panelShown);
    m_chat->setGeometry(m_chatScreen->rect());
    m_scrim->setGeometry(m_chatScreen->rect());
    const QSize button = m_menuButton->sizeHint();
    m_menuButton->setGeometry(
        m_chatScreen->width() - menuInset - button.width(), menuInset, button.width(), button.height());
    m_panel->setGeometry(m_panelShown ? m_chatScreen->width() - OssiaSidePanel::width : m_chatScreen->width(), 0,
        OssiaSidePanel::width, m_chatScreen->height());
    m_scrim->raise();
    m_panel->raise();
}

} // namespace zarvo
