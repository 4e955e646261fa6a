/*
 * Runs startHost against server scripts that cannot work and feeds single JSON lines to
 * portalInputs. Each launch case gets a program directory of its own and one end of a socket pair
 * as the relay, then checks the error code, the process table, the session's snapshot and finally
 * the other end of the pair. The input cases need no session: text goes in and a list of portal
 * events comes out, empty for a line that is not understood.
 */
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
#include "ZarvoClient/RemoteDesktop/PortalInput.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Blocks nothing, so a failing start cannot be put down to policy.
class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

bool hasShadowChild()
{
    // Directories of /proc that belong to no process have no readable stat file and are skipped,
    // as is a process that exits between the listing and the open.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // A stat line reads "pid (name) state parent ...", and the name may itself hold spaces or
        // brackets, so the fields are counted from after the last bracket: after[0] is the state
        // and after[1] the parent's pid.
        const QStringList after = line.section(u')', -1).split(u' ', Qt::SkipEmptyParts);
        // The kernel keeps 15 characters of a process name, which turns freerdp-shadow-cli into
        // freerdp-shadow-. A child that has exited but was not reaped still has its stat line, so
        // it counts as left behind.
        if (line.contains(QLatin1String("(freerdp-shadow-)")) && after.size() > 1 && after[1].toInt() == ::getpid())
            return true;
    }
    return false;
}

} // namespace

TEST(HostLaunchTest, aServerThatIsMissingOrNeverListensFailsAndLeavesNothingRunning)
{
    struct Case
    {
        const char* name;
        const char* script; // nullptr: no server installed
        RemoteDesktopError::Code code;
    };
    const Case cases[] = {
        { "missing", nullptr, RemoteDesktopError::Code::hostUnavailable },
        { "quits at once", "#!/bin/sh\nexit 1\n", RemoteDesktopError::Code::hostStartFailed },
        { "never listens", "#!/bin/sh\nwhile :; do sleep 1; done\n", RemoteDesktopError::Code::hostStartFailed },
    };
    // One session serves all three cases, so a failed start must also leave it fit for the next
    // one.
    OpenGate gate;
    RDPSession session(gate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case's index: host-0 stays an empty directory, while
        // host-1 and host-2 each receive a script.
        const QString bin = test::processRoot() + QStringLiteral("/host-") + QString::number(&c - cases);
        ASSERT_TRUE(QDir().mkpath(bin));
        if (c.script) {
            QFile server(bin + QStringLiteral("/freerdp-shadow-cli"));
            ASSERT_TRUE(server.open(QIODevice::WriteOnly));
            server.write(c.script);
            // Closing writes out the buffered script and must come before the start, since Linux
            // refuses to execute a file that is still open for writing.
            server.close();
            server.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        int relay[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);

        // The directory is the only place named for programs, so an installed server is not what
        // gets started. The 500 ms bound the wait for the script that loops without listening.
        const auto started = startHost(session, relay[0], RemoteAccess::ProgramPlaces { bin, {}, {} }, 500ms);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().code, c.code);
        EXPECT_FALSE(hasShadowChild());
        EXPECT_EQ(session.snapshot().relaySocket, -1);
        // The relay went with the failure: the broker's side sees it end.
        char byte = 0;
        // A return of 0 means that every copy of relay[0] is closed. The test does not close that
        // end itself, because startHost takes it over even when it fails. With a copy still open
        // this call would block.
        EXPECT_EQ(::recv(relay[1], &byte, 1, 0), 0);
        ::close(relay[1]);
    }
}

// The flags are bit sums. 36864 is 32768 + 4096 and gives a press, while 8192 and 16384 lack the
// 32768 bit and give releases. For keys the same bit means the opposite: 0 is a press, 32768 a
// release, and 33024 (32768 + 256) the release of an extended key. A button line yields two
// events, the motion first, so that the click lands at the new position.
TEST(PortalInputTest, theViewersInputLinesBecomeThePortalsEvents)
{
    using Kind = PortalInput::Kind;
    const struct
    {
        const char* line;
        // Compared as a whole, order included. An empty list stands for a line that must be
        // dropped, such as one without its y or its flags.
        QList<PortalInput> inputs;
    } cases[] = {
        { R"({"type":"mouse","flags":2048,"x":10,"y":20})", { { Kind::pointerMotion, 10, 20 } } },
        { R"({"type":"mouse","flags":36864,"x":5,"y":6})",
            { { Kind::pointerMotion, 5, 6 }, { Kind::button, 0, 0, 0x110, true } } },
        { R"({"type":"mouse","flags":8192,"x":5,"y":6})",
            { { Kind::pointerMotion, 5, 6 }, { Kind::button, 0, 0, 0x111, false } } },
        { R"({"type":"mouse","flags":16384,"x":1,"y":2})",
            { { Kind::pointerMotion, 1, 2 }, { Kind::button, 0, 0, 0x112, false } } },
        // The wheel: up with positive rotation, down with the negative bit.
        { R"({"type":"mouse","flags":632,"x":0,"y":0})", { { Kind::scroll, 0, 0, 0, false, -1 } } },
        { R"({"type":"mouse","flags":904,"x":0,"y":0})", { { Kind::scroll, 0, 0, 0, false, 1 } } },
        { R"({"type":"keyboard","flags":0,"scancode":30})", { { Kind::key, 0, 0, 30, true } } },
        { R"({"type":"keyboard","flags":32768,"scancode":30})", { { Kind::key, 0, 0, 30, false } } },
        // Extended keys: the arrow up, the right Ctrl.
        { R"({"type":"keyboard","flags":256,"scancode":72})", { { Kind::key, 0, 0, 103, true } } },
        { R"({"type":"keyboard","flags":33024,"scancode":29})", { { Kind::key, 0, 0, 97, false } } },
        // Cut to 8 bits like the viewer does: 300 is 44 (Z).
        { R"({"type":"keyboard","flags":0,"scancode":300})", { { Kind::key, 0, 0, 44, true } } },
        { R"({"type":"keyboard","flags":0,"scancode":0})", {} },
        { R"({"type":"keyboard","flags":256,"scancode":1})", {} },
        { R"({"type":"mouse","flags":4096,"x":10})", {} },
        { R"({"type":"mouse","x":1,"y":2})", {} },
        { R"({"type":"touch","flags":0,"x":1,"y":2})", {} },
        { "not json", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(portalInputs(c.line), c.inputs);
    }
}
