/*
 * Gives tests real local users, processes running under chosen ids, and a mock polkit on the
 * system bus. Each fixture sets itself up in its constructor and is undone in its destructor.
 * Nothing is thrown when setup fails: LocalUser and PolkitMock remember it, so a test has to ask
 * made() or started() before relying on them. The mock is steered by D-Bus calls that go through
 * control(), while its call log is read by a separate gdbus process.
 */
#include "AuthorisationFixtures.h"

#include "FixtureProcess.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <pwd.h>
#include <unistd.h>

namespace zarvo::test {

namespace {

const QString polkitBusName = QStringLiteral("org.freedesktop.PolicyKit1");

} // namespace

// The process id keeps test programs running side by side apart, and the suffix separates users
// within one test: process 4321 with suffix "a" gives "zt4321a".
LocalUser::LocalUser(const QString& suffix)
    : m_name(QStringLiteral("zt%1%2").arg(::getpid()).arg(suffix))
{
    // After a failure both ids stay 0, which made() reads as not made. Since 0 is also root's id,
    // uid() must not be used before made() has been checked.
    if (!runTestTool(QStringLiteral("/usr/sbin/useradd"),
            { QStringLiteral("--no-create-home"), QStringLiteral("--user-group"), QStringLiteral("--shell"),
                QStringLiteral("/usr/sbin/nologin"), m_name }))
        return;
    if (const passwd* entry = ::getpwnam(m_name.toLocal8Bit().constData())) {
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
    }
}

LocalUser::~LocalUser()
{
    (void)runTestTool(QStringLiteral("/usr/sbin/userdel"), { m_name });
}

ProcessAs::ProcessAs(uid_t uid, gid_t gid, const QString& program, const QStringList& arguments)
{
    killWithTestProcess(m_process);
    // setpriv replaces itself with the program, so pid() is the program's own process id. Clearing
    // the groups matters because the child would otherwise keep the supplementary groups of the
    // test process.
    m_process.start(QStringLiteral("/usr/bin/setpriv"),
        QStringList { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
            QStringLiteral("--clear-groups"), program }
            + arguments);
    m_process.waitForStarted();
}

ProcessAs::~ProcessAs()
{
    // Waiting after the kill reaps the child, so no zombie keeps its process id.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

PolkitMock::PolkitMock()
{
    killWithTestProcess(m_process);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("polkitd") });
    const auto registered
        = [] { return QDBusConnection::systemBus().interface()->isServiceRegistered(polkitBusName).value(); };
    // The wait also ends when the mock exits early, for instance because the Python module is
    // missing, so that case does not use up the whole wait. The last check then tells the two
    // outcomes apart.
    m_started = m_process.waitForStarted()
        && waitUntil([&] { return m_process.state() != QProcess::Running || registered(); })
        && m_process.state() == QProcess::Running;
}

PolkitMock::~PolkitMock()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Gone from the bus before the next test asks it.
    (void)waitUntil(
        [] { return !QDBusConnection::systemBus().interface()->isServiceRegistered(polkitBusName).value(); });
}

bool PolkitMock::control(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(polkitBusName,
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    // An error reply makes this false, including the one the bus sends when nobody owns the name.
    return QDBusConnection::systemBus().call(call).type() == QDBusMessage::ReplyMessage;
}

bool PolkitMock::allowAll()
{
    return control(QStringLiteral("AllowUnknown"), { true });
}

bool PolkitMock::hold(bool holding)
{
    return control(QStringLiteral("SimulateHang"), { holding });
}

bool PolkitMock::releaseHeld()
{
    return control(QStringLiteral("ReleaseHangingCalls"), {});
}

bool PolkitMock::acceptCancellations()
{
    // The arguments are the interface, the method name, the input signature, the output signature
    // and the body; "s" is the single cancellation id.
    return control(QStringLiteral("AddMethod"),
        { QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CancelCheckAuthorization"),
            QStringLiteral("s"), QString(), QString() });
}

QString PolkitMock::calls() const
{
    // gdbus prints the log in GVariant text form, with strings in single quotes, and callers
    // search that text. A call that does not finish in time gives an empty string.
    QProcess gdbus;
    gdbus.start(QStringLiteral("/usr/bin/gdbus"),
        { QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("--dest"), polkitBusName,
            QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Mock.GetCalls") });
    if (!gdbus.waitForFinished(30000))
        return {};
    return QString::fromUtf8(gdbus.readAllStandardOutput());
}

} // namespace zarvo::test
