#include "XvfbDesktop.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace zarvo::test {

namespace {

constexpr int toolTimeoutMs = waitCeilingMs;

void stop(QProcess* process)
{
    if (process == nullptr || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace

std::expected<std::unique_ptr<XvfbDesktop>, QString> XvfbDesktop::start()
{
    std::unique_ptr<XvfbDesktop> desktop(new XvfbDesktop);
    desktop->m_server = std::make_unique<QProcess>();
    // Xvfb picks a free display and writes its number on the descriptor given. -noreset: the server would reset
    // each time its last client leaves, such as a probe below before the window manager is in, dropping the
    // window manager's connection as it comes.
    desktop->m_server->start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    if (!desktop->m_server->waitForStarted())
        return std::unexpected(QStringLiteral("Xvfb did not start: ") + desktop->m_server->errorString());
    QProcess& server = *desktop->m_server;
    if (!waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; })
        || !server.canReadLine())
        return std::unexpected(
            QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(server.readAllStandardError()));
    desktop->m_display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());

    desktop->m_windowManager = std::make_unique<QProcess>();
    desktop->m_windowManager->setProcessEnvironment(desktop->environment());
    desktop->m_windowManager->start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!desktop->m_windowManager->waitForStarted())
        return std::unexpected(QStringLiteral("openbox did not start: ") + desktop->m_windowManager->errorString());
    // A window manager announces itself on the root window once it manages the screen.
    const XvfbDesktop& ready = *desktop;
    if (!waitUntil([&] {
            const auto property = ready.run(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            return property && property->contains("window id");
        }))
        return std::unexpected(
            QStringLiteral("openbox did not take the screen (%1): %2")
                .arg(desktop->m_windowManager->state() == QProcess::NotRunning ? QStringLiteral("it ended")
                                                                               : QStringLiteral("still running"),
                    QString::fromUtf8(desktop->m_windowManager->readAllStandardError())));
    return desktop;
}

std::expected<void, QString> XvfbDesktop::startAccessibility()
{
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!m_bus->waitForStarted())
        return std::unexpected(QStringLiteral("dbus-daemon did not start: ") + m_bus->errorString());
    QProcess& bus = *m_bus;
    if (!waitUntil([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }) || !bus.canReadLine())
        return std::unexpected(QStringLiteral("dbus-daemon gave no address"));
    m_sessionBus = QString::fromUtf8(bus.readLine().trimmed());

    // The launcher puts the accessibility bus's address on the session bus and on the display's root window.
    m_accessibilityBus = std::make_unique<QProcess>();
    m_accessibilityBus->setProcessEnvironment(environment());
    m_accessibilityBus->start(
        QStringLiteral("/usr/libexec/at-spi-bus-launcher"), { QStringLiteral("--launch-immediately") });
    if (!m_accessibilityBus->waitForStarted())
        return std::unexpected(
            QStringLiteral("at-spi-bus-launcher did not start: ") + m_accessibilityBus->errorString());
    if (!waitUntil([&] {
            return run(QStringLiteral("dbus-send"),
                { QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                    QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress") })
                .has_value();
        }))
        return std::unexpected(QStringLiteral("the accessibility bus did not come up"));

    // The system's interpreter, which has the accessibility bindings the packages installed.
    m_accessibleReader = std::make_unique<QProcess>();
    m_accessibleReader->setProcessEnvironment(environment());
    m_accessibleReader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_accessibleReader->start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(ZARVO_ACCESSIBLE_TREE_SCRIPT), QStringLiteral("--serve") });
    if (!m_accessibleReader->waitForStarted())
        return std::unexpected(
            QStringLiteral("the accessibility reader did not start: ") + m_accessibleReader->errorString());
    return {};
}

XvfbDesktop::~XvfbDesktop()
{
    stop(m_accessibleReader.get());
    stop(m_accessibilityBus.get());
    stop(m_bus.get());
    stop(m_windowManager.get());
    stop(m_server.get());
}

QProcessEnvironment XvfbDesktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    if (!m_sessionBus.isEmpty()) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
        // Qt's bridge to the accessibility bus, whether or not the desktop asked for a screen reader.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    return environment;
}

std::expected<QByteArray, QString> XvfbDesktop::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::unexpected(program + QStringLiteral(" did not finish"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::unexpected(
            program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()));
    return process.readAllStandardOutput();
}

qulonglong XvfbDesktop::findWindow(const QString& title) const
{
    const auto found = run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QLatin1Char('^') + title + QLatin1Char('$') });
    if (!found)
        return 0;
    return found->split('\n').first().trimmed().toULongLong();
}

bool XvfbDesktop::isActive(qulonglong window) const
{
    const auto active = run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") });
    return active && active->trimmed().toULongLong() == window;
}

std::expected<void, QString> XvfbDesktop::act(const QStringList& arguments) const
{
    const auto done = run(QStringLiteral("xdotool"), arguments);
    if (!done)
        return std::unexpected(done.error());
    return {};
}

std::expected<void, QString> XvfbDesktop::click(qulonglong window, int x, int y) const
{
    return act({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QString::number(x),
        QString::number(y), QStringLiteral("click"), QStringLiteral("1") });
}

std::expected<void, QString> XvfbDesktop::type(const QString& text) const
{
    return act({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
}

std::expected<void, QString> XvfbDesktop::key(const QString& keys) const
{
    return act({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys });
}

std::expected<QJsonObject, QString> XvfbDesktop::accessibleTree(const QString& title) const
{
    if (!m_accessibleReader || m_accessibleReader->state() != QProcess::Running)
        return std::unexpected(QStringLiteral("no accessibility reader"));
    QProcess& reader = *m_accessibleReader;
    reader.write(title.toUtf8() + '\n');
    const QDeadlineTimer deadline(toolTimeoutMs);
    while (!reader.canReadLine()) {
        if (deadline.hasExpired() || !reader.waitForReadyRead(int(deadline.remainingTime()))) {
            // Its late answer would be taken for the next read's.
            stop(&reader);
            return std::unexpected(QStringLiteral("the accessibility reader did not answer"));
        }
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reader.readLine(), &error);
    if (!document.isObject())
        return std::unexpected(QStringLiteral("unreadable tree: ") + error.errorString());
    if (document.object().contains(QStringLiteral("error")))
        return std::unexpected(document.object().value(QStringLiteral("error")).toString());
    return document.object();
}

QImage XvfbDesktop::capture(qulonglong window, const QString& path) const
{
    if (!run(QStringLiteral("import"), { QStringLiteral("-window"), QString::number(window), path }))
        return {};
    return QImage(path);
}

} // namespace zarvo::test
