#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

namespace zarvo::test {

// A display of its own for a test: Xvfb with openbox managing its windows, driven with xdotool and captured
// with ImageMagick's import. Processes started afterwards in the test's network namespace reach it.
class XvfbDesktop final
{
public:
    static std::expected<std::unique_ptr<XvfbDesktop>, QString> start();
    ~XvfbDesktop();
    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;

    // A session bus of its own with the accessibility bus on it, as a desktop with a screen reader has; programs
    // started afterwards expose their accessible tree there.
    std::expected<void, QString> startAccessibility();

    // The test's environment with DISPLAY pointing here (and the session bus, once started).
    QProcessEnvironment environment() const;

    // Runs an X tool (xdotool, xprop, import ...) on this display to its end; its standard output.
    std::expected<QByteArray, QString> run(const QString& program, const QStringList& arguments) const;

    // The first visible top-level window with this exact title, or 0.
    qulonglong findWindow(const QString& title) const;
    bool isActive(qulonglong window) const;
    // A left click at a point of the window's contents.
    std::expected<void, QString> click(qulonglong window, int x, int y) const;
    std::expected<void, QString> type(const QString& text) const;
    // Presses keys by their X names ("Tab", "Return", "space") on the focused window.
    std::expected<void, QString> key(const QString& keys) const;
    // What a screen reader reads of the window with this title, from the accessibility bus: {"focused": node,
    // "tree": node}, a node being {"role", "name", "description", "states", "children"}.
    std::expected<QJsonObject, QString> accessibleTree(const QString& title) const;
    // The window's contents, also written to `path`.
    QImage capture(qulonglong window, const QString& path) const;

private:
    XvfbDesktop() = default;
    // Runs an xdotool action to its end.
    std::expected<void, QString> act(const QStringList& arguments) const;

    QString m_display;
    QString m_sessionBus;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_accessibilityBus;
    // The reader of the accessibility bus, asked a title a line and answering each with a line of JSON.
    std::unique_ptr<QProcess> m_accessibleReader;
};

} // namespace zarvo::test
