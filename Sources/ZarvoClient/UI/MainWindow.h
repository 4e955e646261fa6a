#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace zarvo {

class MainWindowFrame;
class WindowConfigurator;
class WindowCornerClip;

// The one fixed-size window of the client: no system title bar, corners rounded, the shell background
// behind its content, and its frame remembered between launches. `width` by `height` is the design's size;
// the window opens at that size grown with the desktop's text and bounded by its screen.
class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int width = 500;
    static constexpr int height = 600;
    static constexpr qreal cornerRadius = 12;

    // Opens centred until placeRemembered(); its frame is kept through `frame`, which outlives it.
    explicit MainWindow(MainWindowFrame& frame, QWidget* parent = nullptr);

    // Reads the kept frame off the GUI thread, places the window there (before it is shown, so it appears where
    // it was), then runs `placed`.
    void placeRemembered(std::function<void()> placed);

    // Fills the window with the content (the window takes ownership), replacing any earlier content.
    void setContent(QWidget* content);
    // Asked at each close (its button, the window manager's Alt+F4): whether the program goes on, hidden, with a
    // way back to the window (the desktop's tray). Without one the close asks to quit. Going on when unset.
    void setGoesOnHidden(std::function<bool()> goesOn);

signals:
    // The window was closed with nothing left to bring it back: the program should quit as its Quit does.
    void quitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindowFrame& m_frame;
    WindowConfigurator* m_configurator = nullptr;
    std::function<bool()> m_goesOnHidden;
    QWidget* m_content = nullptr;
    QList<WindowCornerClip*> m_cornerClips;
};

} // namespace zarvo
