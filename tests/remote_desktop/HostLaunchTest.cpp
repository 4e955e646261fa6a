#include "TestSupport.h"

#include "RecordingNotifier.h"
#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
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

class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

bool hasShadowChild()
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const QStringList after = line.section(u')', -1).split(u' ', Qt::SkipEmptyParts);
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
    OpenGate gate;
    RecordingNotifier notifier;
    RDPSession session(gate, notifier);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bin = test::processRoot() + QStringLiteral("/host-") + QString::number(&c - cases);
        ASSERT_TRUE(QDir().mkpath(bin));
        if (c.script) {
            QFile server(bin + QStringLiteral("/freerdp-shadow-cli"));
            ASSERT_TRUE(server.open(QIODevice::WriteOnly));
            server.write(c.script);
            server.close();
            server.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        int relay[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);

        const auto started = startHost(session, relay[0], RemoteAccess::ProgramPlaces { bin, {}, {} }, 500ms);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().code, c.code);
        EXPECT_FALSE(hasShadowChild());
        EXPECT_EQ(session.snapshot().relaySocket, -1);
        // The relay went with the failure: the broker's side sees it end.
        char byte = 0;
        EXPECT_EQ(::recv(relay[1], &byte, 1, 0), 0);
        ::close(relay[1]);
    }
}
