/*
 * Gives the main window its frameless look, sizes and places it on a screen, and writes its
 * geometry out after moves. The constructor configures the window and then starts watching its
 * events; a later restore() repeats the placement with the saved text. Moves of the visible window
 * feed a single-shot timer, while closing saves directly.
 */
#include "ZarvoClient/UI/WindowConfigurator.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WindowFrame.h"
#include "ZarvoClient/UI/MainWindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace zarvo {

namespace {

constexpr int saveDelayMs = 300;

// The desktop's normal text over the design's body text, in device-independent pixels.
qreal textScale(const QScreen& screen)
{
    // Points become pixels through the screen's DPI: 10 pt at 96 DPI is 10 * 96 / 72, about 13.3
    // pixels, which is then divided by the body size.
    return Theme::desktopPointSize() * screen.logicalDotsPerInchY() / 72.0 / Theme::bodySize;
}

// Sized for the screen it opens on (the saved frame's, else the primary one) and placed wholly on it.
void restoreFrame(QWidget* window, const QString& savedText)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary != nullptr ? primary->availableGeometry() : QRect();
    const std::optional<QRect> saved = WindowFrame::fromText(savedText, WindowFrame::currentScale());
    // No screen contains the saved corner if, say, its monitor was unplugged; the primary screen
    // then decides the size.
    const QScreen* screen = saved ? QGuiApplication::screenAt(saved->topLeft()) : nullptr;
    if (screen == nullptr)
        screen = primary;
    if (screen != nullptr) {
        window->setFixedSize(WindowFrame::fitted(window->size(), textScale(*screen), screen->availableGeometry()));
    }
    // Must follow the resize, since the position is worked out from the window's fitted size.
    window->move(WindowFrame::opening(saved, window->size(), screens, primaryArea).topLeft());
}

} // namespace

WindowConfigurator::WindowConfigurator(QWidget* window, MainWindowFrame& frame)
    : QObject(window)
    , m_window(window)
    , m_frame(frame)
    , m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowConfigurator::saveFrame);
    // Quitting within the delay after a move would otherwise lose that last position.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_saveTimer->isActive())
            saveFrame();
    });
    configure(window);
    window->installEventFilter(this);
}

void WindowConfigurator::configure(QWidget* window)
{
    if (window == nullptr)
        return;
    const Qt::WindowFlags wanted = (window->windowFlags() | Qt::Window | Qt::FramelessWindowHint)
        & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    // Qt hides a visible window when its flags are set, so matching flags are left alone.
    if (window->windowFlags() != wanted)
        window->setWindowFlags(wanted);
    if (!window->testAttribute(Qt::WA_TranslucentBackground))
        window->setAttribute(Qt::WA_TranslucentBackground);
    if (window->property(autosaveProperty).toString().isEmpty()) {
        window->setProperty(autosaveProperty, QString::fromLatin1(autosaveName));
        restoreFrame(window, QString());
    }
}

void WindowConfigurator::restore(const QString& savedFrame)
{
    restoreFrame(m_window, savedFrame);
}

bool WindowConfigurator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && m_window->isVisible()) {
        // Each move restarts the countdown: moves at 0, 200 and 400 ms give one save at about 700
        // ms.
        if (event->type() == QEvent::Move)
            m_saveTimer->start();
        else if (event->type() == QEvent::Close)
            saveFrame();
    }
    return QObject::eventFilter(watched, event);
}

void WindowConfigurator::saveFrame()
{
    // Drops a pending save, so closing just after a move doesn't write the frame a second time.
    m_saveTimer->stop();
    m_frame.write(WindowFrame::toText(m_window->geometry(), WindowFrame::currentScale()));
}

} // namespace zarvo
