#include "WindowConfigurator.h"

#include "Preferences.h"
#include "WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zarvo {

namespace {

QString settingsKey()
{
    return QString::fromLatin1(WindowConfigurator::autosaveName);
}

void restoreFrame(QWidget* window)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary != nullptr ? primary->availableGeometry() : QRect();
    const std::optional<QRect> saved = WindowFrame::fromText(Preferences::value(settingsKey()).toString());
    window->move(WindowFrame::opening(saved, window->size(), screens, primaryArea).topLeft());
}

} // namespace

WindowConfigurator::WindowConfigurator(QWidget* window)
    : QObject(window)
{
    configure(window);
    window->installEventFilter(this);
}

void WindowConfigurator::configure(QWidget* window)
{
    if (window == nullptr)
        return;
    const Qt::WindowFlags wanted = (window->windowFlags() | Qt::Window | Qt::FramelessWindowHint)
        & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    if (window->windowFlags() != wanted)
        window->setWindowFlags(wanted);
    if (!window->testAttribute(Qt::WA_TranslucentBackground))
        window->setAttribute(Qt::WA_TranslucentBackground);
    if (window->property(autosaveProperty).toString().isEmpty()) {
        window->setProperty(autosaveProperty, QString::fromLatin1(autosaveName));
        restoreFrame(window);
    }
}

bool WindowConfigurator::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (window != nullptr && window->isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Close))
        Preferences::setValue(settingsKey(), WindowFrame::toText(window->geometry()));
    return QObject::eventFilter(watched, event);
}

} // namespace zarvo
