#pragma once

#include "ViewerPeers.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace zarvo::test {

// A headless Wayland desktop of its own for one test: a private runtime folder and session bus, sway on its
// headless backend with one output painted in one colour (swaybg), PipeWire with WirePlumber, and unless asked
// otherwise the desktop portal with its wlroots backend set to share that output without a dialog. While it runs,
// this process's environment points at it (bus, runtime folder, Wayland display, session type); the old values
// come back when it goes.
class WaylandDesktop
{
public:
    WaylandDesktop() = default;
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // False with failure() saying which part did not come up.
    bool start(const QColor& colour, bool withPortal = true);
    QString failure() const { return m_failure; }
    // The desktop's runtime folder, where its PipeWire socket is.
    QString runtimeFolder() const { return m_runtime; }
    // Starts the portal's wlroots backend again with these lines in its [screencast] section.
    bool restartPortalBackend(const QString& screencast);
    // Ends the portal's wlroots backend, and with it every screen it shares.
    void stopPortalBackend();

    // What the desktop's programs wrote to their error output, for a failure's message.
    std::string logs() const;
    // Name and media class of each PipeWire node, as "name class".
    QStringList pipeWireNodes() const;

private:
    bool fail(const QString& why);
    viewer::Program& run(const QString& program, const QStringList& arguments, const QStringList& environment = {});
    void setEnvironment(const char* name, const QByteArray& value);

    bool startPortalBackend(const QString& screencast);
    bool owned(const QString& busName) const;
    // Paints the output in its colour again with a new swaybg above the others; the oldest of three ends.
    void repaint();

    QString m_address;
    std::unique_ptr<viewer::Program> m_portalBackend;
    QColor m_colour;
    // The newest two backgrounds: the older stays until the newer has surely painted.
    std::deque<std::unique_ptr<viewer::Program>> m_backgrounds;
    QTimer m_repaint;
    QString m_folder;
    QString m_runtime;
    QStringList m_environment;
    QString m_failure;
    std::vector<std::unique_ptr<viewer::Program>> m_programs;
    QStringList m_names;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

} // namespace zarvo::test
