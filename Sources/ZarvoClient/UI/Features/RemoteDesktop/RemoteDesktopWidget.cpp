#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"

#include "ZarvoClient/Core/RdpInput.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopSessionModel.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/ScreenPicture.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zarvo {

namespace {

QWidget* dot(const QColor& colour, int side, QWidget* parent)
{
    QWidget* status = ViewParts::dot(colour, side, parent);
    status->setObjectName(QStringLiteral("statusDot"));
    return status;
}

} // namespace

// The remote screen scaled to fit, aspect kept, on black. Where the other computer takes input, the pointer and
// the keys over it go there as input lines.
class RemoteScreenView final : public QWidget
{
public:
    using Send = std::function<void(const QByteArray& line)>;

    RemoteScreenView(const QImage& frame, Send send, QWidget* parent)
        : QWidget(parent)
        , m_frame(frame)
        , m_send(std::move(send))
    {
        setObjectName(QStringLiteral("sessionScreen"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Every pixel is painted here: no background fill under a whole screen each frame.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAccessibleName(QStringLiteral("Remote screen"));
        if (m_send) {
            setMouseTracking(true);
            setFocusPolicy(Qt::StrongFocus);
            setAccessibleDescription(QStringLiteral("Your pointer and keys go to the other computer."));
        }
    }

    void setFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRect picture = RemoteDesktopRules::fittedRect(size(), m_frame.size());
        QPainter painter(this);
        // Black only around the picture: the picture covers the rest, a whole screen each frame.
        painter.setClipRegion(QRegion(rect()).subtracted(picture));
        painter.fillRect(rect(), Qt::black);
        painter.setClipping(false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, m_frame);
        if (hasFocus() && m_send) {
            painter.setPen(QPen(Theme::accent(), 2));
            painter.drawRect(rect().adjusted(1, 1, -1, -1));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (const auto at = pointOnPicture(event->position()))
            send(RdpInput::mouseLine(RdpInput::pointerMove, at->x(), at->y()));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (const auto at = pointOnPicture(event->position()))
            send(RemoteDesktopRules::buttonLine(event->button(), true, *at));
    }
    // A drag that ends off the picture still lets the button go, at the picture's edge.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (const auto at = RemoteDesktopRules::remotePoint(size(), m_frame.size(), event->position()))
            send(RemoteDesktopRules::buttonLine(event->button(), false, *at));
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (const auto at = pointOnPicture(event->position()))
            send(RemoteDesktopRules::wheelLine(event->angleDelta().y(), *at));
    }
    // A held key repeats as presses; the repeats' releases are the desktop's own and not the person's.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_send)
            return QWidget::keyPressEvent(event);
        send(RemoteDesktopRules::keyLine(event->nativeScanCode(), false));
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!m_send)
            return QWidget::keyReleaseEvent(event);
        if (!event->isAutoRepeat())
            send(RemoteDesktopRules::keyLine(event->nativeScanCode(), true));
    }

private:
    std::optional<QPoint> pointOnPicture(QPointF at) const
    {
        if (!m_send || !RemoteDesktopRules::fittedRect(size(), m_frame.size()).contains(at.toPoint()))
            return std::nullopt;
        return RemoteDesktopRules::remotePoint(size(), m_frame.size(), at);
    }
    void send(const std::optional<QByteArray>& line)
    {
        if (m_send && line)
            m_send(*line);
    }

    QImage m_frame;
    Send m_send;
};

RemoteDesktopWidget::RemoteDesktopWidget(RemoteDesktopSessionModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    connect(&m_model, &RemoteDesktopSessionModel::frameReceived, this, &RemoteDesktopWidget::takeFrame);
    connect(&m_model, &RemoteDesktopSessionModel::peersChanged, this, &RemoteDesktopWidget::loadPeers);
    connect(&m_model, &RemoteDesktopSessionModel::sessionChanged, this, &RemoteDesktopWidget::refresh);
    m_sessionEnds = EventBus::shared().subscribe([this](const AppEvent& event) {
        if (std::holds_alternative<AppEvents::rdpSessionEnded>(event))
            refresh();
    });
    m_model.checkAllowsIncoming(this, [this](bool allowed) {
        m_allowsIncoming = allowed;
        refresh();
    });
    refresh();
}

void RemoteDesktopWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window the desktop restores is no new appearance.
    if (event->spontaneous())
        return;
    m_model.checkScreenPermission(this, [this](bool granted) {
        setScreenPermission(granted);
        loadPeers();
    });
}

void RemoteDesktopWidget::setConnected(bool connected)
{
    m_connected = connected;
    refresh();
}

void RemoteDesktopWidget::setScreenPermission(bool granted)
{
    m_hasScreenPermission = granted;
    refresh();
}

void RemoteDesktopWidget::loadPeers()
{
    if (!m_connected) {
        m_peers.clear();
        refresh();
        return;
    }
    m_isLoading = true;
    refresh();
    m_peers = m_model.peers();
    m_isLoading = false;
    refresh();
}

void RemoteDesktopWidget::takeFrame()
{
    const std::optional<QByteArray> bytes = m_model.latestFrame();
    // Notices queued behind one another name the same bytes: the picture made for the first serves them all.
    if (!bytes || (!m_frameFile.isNull() && bytes->constData() == m_frameFile.constData()))
        return;
    // Bytes that do not decode clear the frame, so the waiting text returns.
    const bool hadFrame = !m_frame.isNull();
    m_frameFile = *bytes;
    m_frame = ScreenPicture::fromFile(*bytes);
    // The shown screen takes the new picture in place and keeps the keyboard.
    if (m_screen && hadFrame && !m_frame.isNull() && m_model.session().live)
        m_screen->setFrame(m_frame);
    else
        refresh();
}

void RemoteDesktopWidget::refresh()
{
    const bool screenHadFocus = m_screen && m_screen->hasFocus();
    if (m_content) {
        // Out of the tree at once; deleted later, since a button of it may be what asked for the refresh.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_screen = nullptr;
    const RemoteDesktopSessionModel::Session session = m_model.session();
    m_content = session.live    ? sessionView(session.takesInput)
        : session.awaitingShare ? shareChoiceView(session.peerName)
                                : peerList();
    m_root->addWidget(m_content);
    if (m_screen && screenHadFocus)
        m_screen->setFocus();
}

QWidget* RemoteDesktopWidget::peerList()
{
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("peerList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    if (m_allowsIncoming)
        header->addWidget(ViewParts::text(RemoteDesktopRules::statusText(*m_allowsIncoming), 10,
            *m_allowsIncoming ? Theme::success() : Theme::textSecondary(), list, "incomingStatus"));
    header->addStretch();
    QToolButton* reload = ViewParts::symbolButton(QStringLiteral("arrow.clockwise"), Theme::textSecondary(), 10, list,
        QStringLiteral("refreshPeers"), QStringLiteral("Refresh the list of computers"));
    connect(reload, &QToolButton::clicked, this, &RemoteDesktopWidget::loadPeers);
    header->addWidget(reload);
    column->addLayout(header);

    if (RemoteDesktopRules::showsPermissionNotice(m_allowsIncoming.value_or(false), m_hasScreenPermission)) {
        auto* notice = new QVBoxLayout;
        notice->setSpacing(6);
        notice->setContentsMargins(0, 0, 0, 6);
        notice->addWidget(new Banner(Banner::Kind::warning,
            QStringLiteral("Zarvo Client does not have Screen Recording permission, so it cannot share this screen."),
            {}, list));
        auto* open = new QPushButton(QStringLiteral("Open Settings"), list);
        open->setObjectName(QStringLiteral("openPermissionSettings"));
        connect(open, &QPushButton::clicked, this, &RemoteDesktopWidget::permissionSettingsRequested);
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(12, 0, 12, 0);
        inset->addWidget(open, 0, Qt::AlignLeft);
        notice->addLayout(inset);
        column->addLayout(notice);
    }
    if (const auto notice = RemoteDesktopRules::remoteAccessNotice(
            m_model.blocksRemoteDesktop(), m_model.blocksRemoteTerminal(), m_connected)) {
        auto* banner = new Banner(notice->kind, notice->text, {}, list);
        banner->setObjectName(QStringLiteral("remoteAccessNotice"));
        column->addWidget(banner);
    }

    if (m_isLoading) {
        auto* spinner = new QProgressBar(list);
        spinner->setObjectName(QStringLiteral("peersLoading"));
        spinner->setRange(0, 0);
        spinner->setContentsMargins(20, 20, 20, 20);
        column->addWidget(spinner);
        column->addStretch();
    } else if (m_peers.isEmpty()) {
        auto* empty = new QVBoxLayout;
        empty->setContentsMargins(20, 20, 20, 20);
        empty->setSpacing(6);
        empty->addStretch();
        empty->addWidget(
            new SymbolView(QStringLiteral("display.2"), Theme::textTertiary(), 20, list), 0, Qt::AlignHCenter);
        empty->addWidget(ViewParts::text(QStringLiteral("No one else is available right now."), 11,
                             Theme::textSecondary(), list, "noPeers"),
            0, Qt::AlignHCenter);
        empty->addStretch();
        column->addLayout(empty, 1);
    } else {
        QScrollArea* scroll = ViewParts::verticalScroll(list, QStringLiteral("peerScroll"));
        auto* rows = new QWidget(scroll);
        rows->setAutoFillBackground(false);
        auto* stack = new QVBoxLayout(rows);
        stack->setContentsMargins(10, 10, 10, 10);
        stack->setSpacing(5);
        for (const RDPPeer& peer : m_peers)
            stack->addWidget(peerRow(peer));
        stack->addStretch();
        scroll->setWidget(rows);
        column->addWidget(scroll, 1);
    }
    return list;
}

QWidget* RemoteDesktopWidget::peerRow(const RDPPeer& peer)
{
    QWidget* row = ViewParts::surface(this, QStringLiteral("peerRow"), 8);
    row->setProperty("deviceID", peer.deviceID);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(9, 9, 9, 9);
    line->setSpacing(9);
    line->addWidget(dot(peer.busy ? Theme::warning() : Theme::success(), 7, row));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(ViewParts::text(peer.displayName(), 11, Theme::textPrimary(), row, "peerName", QFont::Medium));
    names->addWidget(
        ViewParts::text(RemoteDesktopRules::peerSubtitle(peer), 9, Theme::textTertiary(), row, "peerSubtitle"));
    line->addLayout(names);
    line->addStretch();

    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName(QStringLiteral("connectMenu"));
    menuButton->setText(QStringLiteral("Connect"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setEnabled(RemoteDesktopRules::connectMenuEnabled(peer, m_connected));
    auto* menu = new QMenu(menuButton);
    QAction* view = menu->addAction(QStringLiteral("View screen"));
    // Until the viewer is found.
    view->setEnabled(false);
    connect(view, &QAction::triggered, this, [this, peer] { m_model.connectTo(peer, SessionMode::remoteDesktop); });
    QAction* terminal = menu->addAction(QStringLiteral("Open terminal (SSH)"));
    connect(terminal, &QAction::triggered, this, [this, peer] { m_model.connectTo(peer, SessionMode::ssh); });
    m_model.checkViewer(peer, menu, [menu, view](const std::optional<QString>& missing) {
        view->setEnabled(!missing);
        if (missing) {
            menu->addSeparator();
            menu->addAction(*missing)->setEnabled(false);
        }
    });
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    return row;
}

QPushButton* RemoteDesktopWidget::sessionHeader(QWidget* view, const QColor& colour, const QString& title,
    const char* titleName, const QString& action, const char* actionName)
{
    QWidget* header = ViewParts::surface(view, QStringLiteral("sessionHeader"), 0);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(12, 7, 12, 7);
    line->setSpacing(8);
    line->addWidget(dot(colour, 6, header));
    line->addWidget(ViewParts::text(title, 10, Theme::textPrimary(), header, titleName, QFont::Medium));
    line->addStretch();
    auto* button = new QPushButton(action, header);
    button->setObjectName(QLatin1String(actionName));
    connect(button, &QPushButton::clicked, this, [this] { m_model.endSession(); });
    line->addWidget(button);
    return button;
}

QWidget* RemoteDesktopWidget::shareChoiceView(const QString& peerName)
{
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("shareChoiceView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPushButton* stop = sessionHeader(view, Theme::warning(), QStringLiteral("Waiting for the other computer"),
        "sessionWaiting", QStringLiteral("Stop waiting"), "stopWaiting");
    column->addWidget(stop->parentWidget());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(8);
    body->addStretch();
    auto* spinner = new QProgressBar(view);
    spinner->setRange(0, 0);
    body->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* choosing
        = ViewParts::text(RemoteDesktopRules::choosingText(peerName), 10, Theme::textSecondary(), view, "choosingText");
    choosing->setWordWrap(true);
    choosing->setAlignment(Qt::AlignHCenter);
    body->addWidget(choosing);
    body->addStretch();
    column->addLayout(body, 1);
    view->setFocusProxy(stop);
    return view;
}

QWidget* RemoteDesktopWidget::sessionView(bool takesInput)
{
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("sessionView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QPushButton* end = sessionHeader(view, Theme::success(), QStringLiteral("Session active"), "sessionActive",
        QStringLiteral("End session"), "endSession");
    column->addWidget(end->parentWidget());

    if (m_frame.isNull()) {
        auto* waiting = new QWidget(view);
        waiting->setObjectName(QStringLiteral("waitingForFrame"));
        waiting->setAttribute(Qt::WA_StyledBackground);
        waiting->setStyleSheet(QStringLiteral("#waitingForFrame { background: rgba(0, 0, 0, 217); }"));
        auto* centre = new QVBoxLayout(waiting);
        centre->setSpacing(8);
        centre->addStretch();
        auto* spinner = new QProgressBar(waiting);
        spinner->setRange(0, 0);
        centre->addWidget(spinner, 0, Qt::AlignHCenter);
        centre->addWidget(ViewParts::text(QStringLiteral("Waiting for the first frame…"), 10, Theme::textSecondary(),
                              waiting, "waitingText"),
            0, Qt::AlignHCenter);
        centre->addStretch();
        column->addWidget(waiting, 1);
    } else {
        RemoteScreenView::Send send;
        if (takesInput)
            send = [this](const QByteArray& line) { m_model.sendInput(line); };
        m_screen = new RemoteScreenView(m_frame, std::move(send), view);
        column->addWidget(m_screen, 1);
    }
    return view;
}

} // namespace zarvo
