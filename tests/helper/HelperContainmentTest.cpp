// Containment through the real daemon, on real process trees started by the test.

#include "FixtureProcess.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace zarvo::test {
namespace {

// The state letter of /proc/<pid>/stat ("T" when stopped); empty when the process is gone or a zombie.
QString processState(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    const QString state = QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2, 1));
    return state == QLatin1String("Z") ? QString() : state;
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children.append(name.toLongLong());
    }
    std::sort(children.begin(), children.end());
    return children;
}

// S runs A (a shell that runs G) and then B. The table lists processes by pid: `first` and `second` are A
// and B in that order. The shells end in `exec sleep`, so a killed child never makes its parent exit
// before the helper signals it.
struct Tree
{
    QProcess shell;
    qint64 s = 0, a = 0, b = 0, g = 0;

    qint64 first() const { return std::min(a, b); }
    qint64 second() const { return std::max(a, b); }

    bool start(const QString& firstChild = QStringLiteral("/bin/sh"))
    {
        killWithTestProcess(shell);
        shell.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("\"$0\" -c 'sleep 600; exec sleep 600' & sleep 600 & wait; exec sleep 600"),
                firstChild });
        if (!shell.waitForStarted())
            return false;
        s = shell.processId();
        if (!waitUntil([&] {
                const QList<qint64> children = childrenOf(s);
                if (children.size() != 2)
                    return false;
                // Pids wrap around, so the shell A is the child that has a child, not the lower pid.
                const int shell = childrenOf(children[0]).size() == 1 ? 0 : 1;
                if (childrenOf(children[shell]).size() != 1)
                    return false;
                a = children[shell];
                b = children[1 - shell];
                g = childrenOf(a)[0];
                return true;
            }))
            return false;
        return true;
    }

    ~Tree()
    {
        for (const qint64 pid : { g, b, a, s }) {
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        shell.waitForFinished();
    }
};

class HelperContainmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper runs as root to signal other users' processes");
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
    }

    QJsonObject contain(qint64 pid, const QString& action, std::optional<quint64> startTime = std::nullopt)
    {
        QStringList arguments { m_daemon.socketPath(), QStringLiteral("containProcess"), QString::number(pid), action };
        if (startTime)
            arguments.append(QString::number(*startTime));
        return runHelperClient(signedTestClient(), arguments);
    }

    QString ids(std::initializer_list<qint64> pids)
    {
        QStringList text;
        for (const qint64 pid : pids)
            text.append(QString::number(pid));
        return text.join(',');
    }

    HelperDaemonProcess m_daemon;
};

TEST_F(HelperContainmentTest, SuspendsDeepestFirstAndResumesTheProcessFirst)
{
    Tree tree;
    ASSERT_TRUE(tree.start());

    const QJsonObject suspended = contain(tree.s, "suspend");
    EXPECT_EQ(suspended.value("message").toString(), ids({ tree.g, tree.second(), tree.first(), tree.s }))
        << qPrintable(QJsonDocument(suspended).toJson());
    for (const qint64 pid : { tree.s, tree.a, tree.b, tree.g })
        EXPECT_TRUE(waitUntil([&] { return processState(pid) == QLatin1String("T"); })) << pid;

    const QJsonObject resumed = contain(tree.s, "resume");
    EXPECT_EQ(resumed.value("message").toString(), ids({ tree.s, tree.g, tree.second(), tree.first() }));
    for (const qint64 pid : { tree.s, tree.a, tree.b, tree.g })
        EXPECT_TRUE(waitUntil([&] { return processState(pid) == QLatin1String("S"); })) << pid;

    EXPECT_EQ(
        contain(tree.s, "kill").value("message").toString(), ids({ tree.g, tree.second(), tree.first(), tree.s }));
    EXPECT_TRUE(tree.shell.waitForFinished(10000));
    for (const qint64 pid : { tree.a, tree.b, tree.g })
        EXPECT_TRUE(waitUntil([&] { return processState(pid).isEmpty(); })) << pid;
    EXPECT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains("containment: kill pid " + QString::number(tree.s) + " -> ok");
    }));
}

TEST_F(HelperContainmentTest, LeavesProtectedProgramsOutButSignalsTheirChildren)
{
    // The first child runs a shell under a name the helper must never touch.
    const QString disguised = m_daemon.folder() + QStringLiteral("/dbus-daemon");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/dash"), disguised));
    ASSERT_TRUE(QFile::setPermissions(disguised, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    Tree tree;
    ASSERT_TRUE(tree.start(disguised));

    EXPECT_EQ(contain(tree.s, "suspend").value("message").toString(), ids({ tree.g, tree.b, tree.s }));
    // A (protected) is left out wherever it stands in the table.
    EXPECT_TRUE(waitUntil([&] { return processState(tree.g) == QLatin1String("T"); }));
    // Alive and not stopped: running or asleep, whichever it is at this moment.
    const QString protectedState = processState(tree.a);
    EXPECT_FALSE(protectedState.isEmpty());
    EXPECT_NE(protectedState, QStringLiteral("T"));
    const QJsonObject direct = contain(tree.a, "kill");
    EXPECT_EQ(direct.value("word").toString(), QStringLiteral("protected_process"));
}

TEST_F(HelperContainmentTest, RefusesWhatItMustNotTouchAndWhatItCannotName)
{
    Tree tree;
    ASSERT_TRUE(tree.start());
    QProcess vanished;
    vanished.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(vanished.waitForStarted());
    const qint64 gone = vanished.processId();
    ASSERT_TRUE(vanished.waitForFinished());

    struct Case
    {
        const char* name;
        qint64 pid;
        QString action;
        const char* word;
    };
    const Case cases[] = {
        { "pid 0", 0, "kill", "protected_process" },
        { "pid 1", 1, "suspend", "protected_process" },
        { "negative pid", -7, "kill", "protected_process" },
        { "the helper itself", m_daemon.process().processId(), "suspend", "protected_process" },
        { "a capitalised action", tree.s, "Suspend", "invalid_action" },
        { "another action", tree.s, "stop", "invalid_action" },
        // A process that is gone is not counted as signalled (resumed, so that a pid some other process took
        // up meanwhile comes to no harm).
        { "a vanished pid", gone, "resume", "resume_failed" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result = contain(testCase.pid, testCase.action);
        EXPECT_EQ(result.value("ok").toBool(true), false) << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("word").toString().toStdString(), testCase.word);
    }
    EXPECT_EQ(processState(tree.s), QStringLiteral("S"));
    EXPECT_FALSE(m_daemon.standardError().contains("containment: Suspend"));
}

TEST_F(HelperContainmentTest, AStartTimeThatNoLongerMatchesSignalsNothing)
{
    Tree tree;
    ASSERT_TRUE(tree.start());
    const std::optional<quint64> startTime = processStartTime(static_cast<pid_t>(tree.b));
    ASSERT_TRUE(startTime.has_value());

    const QJsonObject reused = contain(tree.b, "suspend", *startTime + 1);
    EXPECT_EQ(reused.value("word").toString(), QStringLiteral("process_changed"))
        << qPrintable(QJsonDocument(reused).toJson());
    EXPECT_EQ(processState(tree.b), QStringLiteral("S"));

    EXPECT_EQ(contain(tree.b, "suspend", *startTime).value("message").toString(), ids({ tree.b }));
    EXPECT_TRUE(waitUntil([&] { return processState(tree.b) == QLatin1String("T"); }));
}

} // namespace
} // namespace zarvo::test
