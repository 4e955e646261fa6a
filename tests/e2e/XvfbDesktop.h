#pragma once

#include <QImage>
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

    // The test's environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

    // Runs an X tool (xdotool, xprop, import ...) on this display to its end; its standard output.
    std::expected<QByteArray, QString> run(const QString& program, const QStringList& arguments) const;

    // The first visible top-level window with this exact title, or 0.
    qulonglong findWindow(const QString& title) const;
    bool isActive(qulonglong window) const;
    // A left click at a point of the window's contents.
    std::expected<void, QString> click(qulonglong window, int x, int y) const;
    std::expected<void, QString> type(const QString& text) const;
    // The window's contents, also written to `path`.
    QImage capture(qulonglong window, const QString& path) const;

private:
    XvfbDesktop() = default;

    QString m_display;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
};

} // namespace zarvo::test
