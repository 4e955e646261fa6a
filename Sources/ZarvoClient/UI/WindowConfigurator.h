#pragma once

#include <QObject>

class QTimer;
class QWidget;

namespace zarvo {

class MainWindowFrame;

// Styles the main window for the client's own chrome: no system title bar or buttons, a transparent
// background so only the content's rounded shell shows, fixed size (so no full screen), and a frame
// remembered under the autosave name. Lives as long as the window it is attached to.
class WindowConfigurator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowConfigurator)

public:
    static constexpr const char* autosaveName = "zarvo.main";
    // The window property holding the autosave name; MainWindowActivation looks for it.
    static constexpr const char* autosaveProperty = "frameAutosaveName";

    // Configures the window at once (before it is first shown) and saves its frame through `frame`, which
    // outlives it, once it has stopped moving, and at once when it closes or the application quits.
    WindowConfigurator(QWidget* window, MainWindowFrame& frame);

    // Sets only what differs, so running it again leaves a configured window as it is. The first run
    // (no autosave name yet) names the window and centres it, sized for the primary screen.
    static void configure(QWidget* window);
    // Sizes the window for the screen of `savedFrame` (the text the frame read) and places it there, else centres
    // it on the primary screen.
    void restore(const QString& savedFrame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    QWidget* m_window;
    MainWindowFrame& m_frame;
    // A drag moves the window many times a second; the settings file is written once it ends.
    QTimer* m_saveTimer;
};

} // namespace zarvo
