/*
 * Builds a throwaway desktop from real child processes and takes it apart again. start() goes in
 * order of need, from the runtime folder and bus through sway, a background, PipeWire and its
 * session manager to the portal, and waits on a sign of life wherever a later part depends on it.
 * The environment list handed to the children grows on the way, while this process's own variables
 * change only once everything is up. The portal's backend and the backgrounds are held apart from
 * the other programs because they are replaced while the desktop runs.
 */
#include "WaylandDesktop.h"

#include "GuiThreadReads.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace zarvo::test {

using namespace std::chrono_literals;

namespace {

// The desktop's files are the test's own.
bool writeText(const QString& path, const QString& text)
{
    const TestsOwnReads own;
    QFile file(path);
    // Both sides count UTF-8 bytes, not characters, so a short write is reported as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Nothing is started by the bus itself: every service of the desktop is one the test starts.
constexpr auto busConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

WaylandDesktop::~WaylandDesktop()
{
    // The desktop's own clients first, the compositor and the bus last.
    m_repaint.stop();
    m_backgrounds.clear();
    m_portalBackend.reset();
    // Popped one by one from the back, since a vector does not promise the order in which it
    // destroys its elements. The bus, started first, ends last.
    while (!m_programs.empty())
        m_programs.pop_back();
    // Walked backwards so that a variable saved twice ends with its oldest value. One that was not
    // set before is removed again, which is not the same as set to empty.
    for (auto it = m_savedEnvironment.rbegin(); it != m_savedEnvironment.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
    // The folder is empty when start() never ran, and QDir takes an empty path as the current
    // directory, which would then be deleted.
    if (!m_folder.isEmpty()) {
        const TestsOwnReads own;
        QDir(m_folder).removeRecursively();
    }
}

// Returns false so that a step can record its reason and leave in one statement.
bool WaylandDesktop::fail(const QString& why)
{
    m_failure = why;
    return false;
}

viewer::Program& WaylandDesktop::run(
    const QString& program, const QStringList& arguments, const QStringList& environment)
{
    // The program gets the environment as it stands now; what is added later reaches only programs
    // started later. The returned reference stays valid when the vector grows, because only the
    // owning pointers move.
    m_programs.push_back(std::make_unique<viewer::Program>(program, arguments, m_environment + environment));
    // Kept in step with m_programs, as logs() pairs the two by index. A path is cut to its last
    // part: /usr/libexec/xdg-desktop-portal becomes xdg-desktop-portal.
    m_names << program.section(u'/', -1);
    return *m_programs.back();
}

void WaylandDesktop::setEnvironment(const char* name, const QByteArray& value)
{
    // Has to read the old value before qputenv below replaces it.
    m_savedEnvironment.emplace_back(
        name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
}

bool WaylandDesktop::start(const QColor& colour, bool withPortal)
{
    m_folder = viewer::privateFolder();
    m_runtime = m_folder + QStringLiteral("/run");
    {
        const TestsOwnReads own;
        if (!QDir().mkpath(m_runtime)
            || !QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return fail(QStringLiteral("no runtime folder"));
    }

    const QString busFile = m_folder + QStringLiteral("/bus.conf");
    // The runtime folder replaces %1 in the listen line, so the bus socket lies at "bus" inside
    // it.
    if (!writeText(busFile, QString::fromLatin1(busConfiguration).arg(m_runtime)))
        return fail(QStringLiteral("no bus configuration"));
    viewer::Program& bus = run(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + busFile, QStringLiteral("--print-address=1"), QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile") });
    // The daemon prints its address as one line, so the newline tells that the address is
    // complete.
    if (!bus.waitForStarted() || !waitUntil([&] { return bus.standardOutput().contains(u'\n'); }))
        return fail(QStringLiteral("dbus-daemon: ") + bus.standardError());
    const QString address = bus.standardOutput().trimmed();
    // Kept for owned(), which has to reach this bus while the process's own environment may still
    // name another.
    m_address = address;
    // What the desktop's programs keep (the portal's permission store, WirePlumber's state) stays in the folder.
    m_environment
        = { QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime, QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address,
              QStringLiteral("XDG_CURRENT_DESKTOP=sway"), QStringLiteral("XDG_SESSION_TYPE=wayland"),
              QStringLiteral("XDG_DATA_HOME=") + m_folder + QStringLiteral("/data"),
              QStringLiteral("XDG_STATE_HOME=") + m_folder + QStringLiteral("/state"),
              QStringLiteral("XDG_CACHE_HOME=") + m_folder + QStringLiteral("/cache") };

    const QString swayFile = m_folder + QStringLiteral("/sway.conf");
    if (!writeText(swayFile, QStringLiteral("xwayland disable\noutput HEADLESS-1 resolution 320x240\n")))
        return fail(QStringLiteral("no sway configuration"));
    // Lets sway run without a screen, input devices or a GPU: pixman renders in software.
    const QStringList swayEnvironment { QStringLiteral("WLR_BACKENDS=headless"),
        QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"), QStringLiteral("WLR_RENDERER=pixman") };
    // sway refuses to run as root; in a user namespace of its own it runs as an ordinary user.
    viewer::Program& sway = ::getuid() == 0
        ? run(QStringLiteral("unshare"),
            { QStringLiteral("--user"), QStringLiteral("--map-user=1000"), QStringLiteral("--map-group=1000"),
                QStringLiteral("sway"), QStringLiteral("-c"), swayFile },
            swayEnvironment)
        : run(QStringLiteral("sway"), { QStringLiteral("-c"), swayFile }, swayEnvironment);
    QString display;
    // Finds the socket sway made, whose name is not fixed beforehand. Beside wayland-1 lies
    // wayland-1.lock, which is no display. The wait also ends when sway dies; display is then
    // still empty and the start fails at once, with sway's own error output.
    const auto displayUp = [&] {
        const TestsOwnReads own;
        for (const QString& name : QDir(m_runtime).entryList({ QStringLiteral("wayland-*") }, QDir::System)) {
            if (!name.endsWith(QLatin1String(".lock")))
                display = name;
        }
        return !display.isEmpty() || !sway.running();
    };
    if (!sway.waitForStarted() || !waitUntil(displayUp) || display.isEmpty())
        return fail(QStringLiteral("sway: ") + sway.standardError());
    // Must come before the first repaint(), since swaybg finds the compositor through this
    // variable.
    m_environment << QStringLiteral("WAYLAND_DISPLAY=") + display;

    m_colour = colour;
    repaint();
    viewer::Program& pipeWire = run(QStringLiteral("pipewire"), {});
    // The background meant here is the one repaint() has just pushed. The wait ends on PipeWire's
    // socket or on its end, so whether it still runs is asked once more afterwards.
    if (!m_backgrounds.back()->waitForStarted() || !pipeWire.waitForStarted() || !waitUntil([&] {
            const TestsOwnReads own;
            return QFile::exists(m_runtime + QStringLiteral("/pipewire-0")) || !pipeWire.running();
        })
        || !pipeWire.running())
        return fail(QStringLiteral("pipewire: ") + pipeWire.standardError());
    viewer::Program& sessionManager = run(QStringLiteral("wireplumber"), {});
    if (!sessionManager.waitForStarted())
        return fail(QStringLiteral("wireplumber did not start"));

    if (withPortal) {
        run(QStringLiteral("/usr/libexec/xdg-permission-store"), {});
        // No chooser: the one output is shared without a dialog.
        if (!startPortalBackend(QStringLiteral("chooser_type=none\noutput_name=HEADLESS-1\n")))
            return false;
        // Started after its backend owns its bus name, because this bus would not start the
        // backend on demand.
        run(QStringLiteral("/usr/libexec/xdg-desktop-portal"), { QStringLiteral("-r") });
        if (!owned(QStringLiteral("org.freedesktop.portal.Desktop")))
            return fail(QStringLiteral("the desktop portal did not come up"));
    }

    setEnvironment("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    setEnvironment("XDG_SESSION_TYPE", "wayland");
    setEnvironment("WAYLAND_DISPLAY", display.toUtf8());
    // A screen that never changes gives the portal one frame to send, and a stream still setting up when it
    // comes never sees another (seen on two busy cores). A desktop in use changes all the time: this one is
    // painted again every second, in the same colour.
    QObject::connect(&m_repaint, &QTimer::timeout, [this] { repaint(); });
    // The timer fires only while this thread handles Qt events.
    m_repaint.start(1s);
    return true;
}

void WaylandDesktop::repaint()
{
    // The colour goes over as hex digits: (30, 90, 220) becomes #1e5adc.
    m_backgrounds.push_back(std::make_unique<viewer::Program>(QStringLiteral("swaybg"),
        QStringList { QStringLiteral("-o"), QStringLiteral("*"), QStringLiteral("-m"), QStringLiteral("solid_color"),
            QStringLiteral("-c"), m_colour.name(QColor::HexRgb) },
        m_environment));
    if (m_backgrounds.size() > 2)
        m_backgrounds.pop_front();
}

bool WaylandDesktop::owned(const QString& busName) const
{
    // A connection of its own, made by address: the shared session bus would follow this process's
    // environment, which start() has not changed yet when it first asks.
    QDBusConnection watcher = QDBusConnection::connectToBus(m_address, QStringLiteral("wayland-desktop-watch"));
    const bool up = waitUntil([&] { return watcher.interface()->isServiceRegistered(busName).value(); });
    // Qt hands back an existing connection when its name is used again, whatever the address.
    // Without this, a second desktop would ask the first one's bus.
    QDBusConnection::disconnectFromBus(watcher.name());
    return up;
}

bool WaylandDesktop::startPortalBackend(const QString& screencast)
{
    const QString file = m_folder + QStringLiteral("/xdpw.conf");
    if (!writeText(file, QStringLiteral("[screencast]\n") + screencast))
        return fail(QStringLiteral("no portal configuration"));
    // Without a GPU here, the portal shares through shared memory only: see ScreencopyWithoutDmabuf.c.
    m_portalBackend = std::make_unique<viewer::Program>(QStringLiteral("/usr/libexec/xdg-desktop-portal-wlr"),
        QStringList { QStringLiteral("-c"), file },
        m_environment
            + QStringList {
                QStringLiteral("LD_PRELOAD=") + binDirectory() + QStringLiteral("/libzarvo_test_screencopy_shm.so") });
    // A started process is not yet a service; it can be reached once it owns this name. The
    // message tells one that is stuck from one that has ended.
    if (!owned(QStringLiteral("org.freedesktop.impl.portal.desktop.wlr")))
        return fail(QStringLiteral("xdg-desktop-portal-wlr (%1): ")
                        .arg(m_portalBackend->running() ? QStringLiteral("running") : QStringLiteral("ended"))
            + m_portalBackend->standardError() + m_portalBackend->standardOutput());
    return true;
}

bool WaylandDesktop::restartPortalBackend(const QString& screencast)
{
    // The old backend goes first, or its bus name could still be registered and owned() would
    // report the new one as up too early.
    stopPortalBackend();
    return startPortalBackend(screencast);
}

void WaylandDesktop::stopPortalBackend()
{
    m_portalBackend.reset();
}

std::string WaylandDesktop::logs() const
{
    QString text;
    // Only the last 3000 characters of each program are kept, so that a failure's message stays
    // readable.
    for (size_t i = 0; i < m_programs.size(); ++i)
        text += QStringLiteral("== %1\n%2\n").arg(m_names[qsizetype(i)], m_programs[i]->standardError().right(3000));
    if (m_portalBackend)
        text += QStringLiteral("== xdg-desktop-portal-wlr\n") + m_portalBackend->standardError().right(3000);
    return text.toStdString();
}

QStringList WaylandDesktop::pipeWireNodes() const
{
    // Runs in the desktop's environment, so it asks this PipeWire and not the user's. If it does
    // not start or does not finish within 30 seconds, the list is empty.
    viewer::Program dump(QStringLiteral("pw-dump"), {}, m_environment);
    if (!dump.waitForStarted() || !dump.waitForExit(30s))
        return {};
    QStringList nodes;
    for (const QJsonValue& object : QJsonDocument::fromJson(dump.standardOutput().toUtf8()).array()) {
        if (object[QLatin1String("type")].toString() != QLatin1String("PipeWire:Interface:Node"))
            continue;
        // Missing keys read as empty text: a node without a media class is still listed, as its
        // name and a space.
        const QJsonObject properties = object[QLatin1String("info")][QLatin1String("props")].toObject();
        nodes << properties.value(QLatin1String("node.name")).toString() + u' '
                + properties.value(QLatin1String("media.class")).toString();
    }
    return nodes;
}

} // namespace zarvo::test
