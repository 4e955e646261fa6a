/*
 * Runs a Python process that offers a service on the session bus for as long as the object lives.
 * The constructor blocks until the name is registered, the process exits or the wait runs out, and
 * started() tells whether the process was up and the wait succeeded.
 */
#include "BusService.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace zarvo::test {

BusService::BusService(const QString& busName, const QStringList& pythonArguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("/usr/bin/python3"), pythonArguments);
    const auto registered
        = [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value(); };
    // A service that exits (bad arguments, a missing module) ends the wait at once.
    m_started = m_process.waitForStarted()
        && waitUntil([&] { return m_process.state() != QProcess::Running || registered(); })
        && m_process.state() == QProcess::Running;
}

BusService::~BusService()
{
    m_process.terminate();
    // A process that has not ended five seconds after terminate() is killed, so none outlives the
    // test.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace zarvo::test
