#include "ZarvoClient/UI/Features/Widgets/WidgetWindow.h"

#include "ZarvoClient/UI/Components/WindowFrame.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetHost.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetSettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace zarvo {

namespace {

constexpr int saveDelayMs = 300;

constexpr Qt::WindowFlags widgetWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint;

QRect restoredFrame(const WidgetDescriptor& widget, const QString& savedText)
{
    WidgetWindow::Screens where;
    for (const QScreen* screen : QGuiApplication::screens())
        where.screens.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    where.primaryScreen = primary != nullptr ? primary->availableGeometry() : QRect();
    where.scale = WindowFrame::currentScale();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == QLatin1String("mainWindow"))
            where.mainWindow = window->frameGeometry();
        else if (window->objectName() == QLatin1String("widgetWindow"))
            where.widgetWindows.append(window->frameGeometry());
    }
    return WidgetWindow::openingFrame(widget, savedText, where);
}

} // namespace

WidgetWindow::WidgetWindow(const WidgetDescriptor& widget, const WidgetViewFactory& factory, WidgetPageModel& model,
    const QString& savedFrame, WidgetSettings& settings)
    : QWidget(nullptr, widgetWindowFlags)
    , m_frameKey(frameKey(widget.id))
    , m_settings(settings)
    , m_host(new WidgetHost(widget, factory, model))
    , m_saveTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("widgetWindow"));
    setWindowTitle(widget.name);
    // A screen smaller than the minimum (a large scale on a small display) still takes the whole window.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QSize minimum(WidgetDescriptor::windowWidth, WidgetDescriptor::minimumHeight);
    setMinimumSize(primary != nullptr ? minimum.boundedTo(primary->availableSize()) : minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WidgetWindow::saveFrame);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_saveTimer->isActive())
            saveFrame();
    });
    setGeometry(restoredFrame(widget, savedFrame));
}

WidgetWindow::~WidgetWindow()
{
    if (m_saveTimer->isActive())
        saveFrame();
}

QString WidgetWindow::frameKey(const QString& widgetId)
{
    return QStringLiteral("zarvo.widget.") + widgetId;
}

QRect WidgetWindow::openingFrame(const WidgetDescriptor& widget, const QString& savedText, const Screens& where)
{
    const std::optional<QRect> saved = WindowFrame::fromText(savedText, where.scale);
    const QSize minimum(WidgetDescriptor::windowWidth, WidgetDescriptor::minimumHeight);
    const QSize size
        = saved ? saved->size().expandedTo(minimum) : QSize(WidgetDescriptor::windowWidth, contentHeight(widget.size));
    if (!saved && where.mainWindow) {
        const auto mainScreen = std::ranges::find_if(
            where.screens, [&](const QRect& screen) { return screen.contains(where.mainWindow->center()); });
        return WindowFrame::beside(*where.mainWindow, size,
            mainScreen != where.screens.end() ? *mainScreen : where.primaryScreen, where.widgetWindows);
    }
    return WindowFrame::opening(saved, size, where.screens, where.primaryScreen);
}

void WidgetWindow::saveFrame()
{
    m_saveTimer->stop();
    m_settings.writeFrame(m_frameKey, WindowFrame::toText(geometry(), WindowFrame::currentScale()));
}

void WidgetWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitOpeningFrame();
    frameChanged();
}

void WidgetWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window manager frames the window before it shows it: once exposed, the frame's thickness is known.
    if (QWindow* handle = windowHandle(); handle != nullptr && !m_framePlaced)
        handle->installEventFilter(this);
    fitOpeningFrame();
}

bool WidgetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &WidgetWindow::fitOpeningFrame, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The window manager tells the frame's thickness only once the window is mapped. The first time it is known, a
// frame that reaches past the screen (a title bar above it, say) is brought back onto it.
void WidgetWindow::fitOpeningFrame()
{
    if (m_framePlaced || !isVisible())
        return;
    const QRect inside = geometry();
    const QRect frame = frameGeometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
        frame.bottom() - inside.bottom());
    if (margins.isNull())
        return;
    m_framePlaced = true;
    windowHandle()->removeEventFilter(this);
    const QScreen* screen = QGuiApplication::screenAt(inside.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Down below the screen's top and in from its sides; a foot past the screen's is cut rather than moved up, over
    // the titles of the windows opened before.
    const QRect room = screen->availableGeometry();
    QRect fitted(frame.topLeft(), frame.size().boundedTo(room.size()));
    fitted.moveRight(std::min(fitted.right(), room.right()));
    fitted.moveLeft(std::max(fitted.left(), room.left()));
    fitted.moveTop(std::max(fitted.top(), room.top()));
    fitted.setBottom(std::min(fitted.bottom(), room.bottom()));
    if (fitted == frame)
        return;
    const QRect fittedInside = fitted.marginsRemoved(margins);
    setMinimumSize(minimumSize().boundedTo(fittedInside.size()));
    setGeometry(fittedInside);
}

void WidgetWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitOpeningFrame();
    frameChanged();
}

void WidgetWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    saveFrame();
}

void WidgetWindow::frameChanged()
{
    if (isVisible())
        m_saveTimer->start();
}

} // namespace zarvo
