/*
 * Raises and activates the first visible top-level window whose autosave property holds the main
 * window's name, but only while no window of the application is active, so a focused dialog keeps
 * its focus.
 */
#include "ZarvoClient/UI/MainWindowActivation.h"

#include "ZarvoClient/UI/WindowConfigurator.h"

#include <QApplication>
#include <QWidget>

namespace zarvo::MainWindowActivation {

void restoreKeyWindowIfNeeded()
{
    if (QApplication::activeWindow() != nullptr)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()
            && window->property(WindowConfigurator::autosaveProperty).toString()
                == QLatin1String(WindowConfigurator::autosaveName)) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

} // namespace zarvo::MainWindowActivation
