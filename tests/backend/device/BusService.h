#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zarvo::test {

// A service the test starts on its private bus (python3-dbus or python3-dbusmock), stopped when this goes.
class BusService final
{
public:
    // Runs Debian's python with the arguments and waits until `busName` is owned on the session bus.
    BusService(const QString& busName, const QStringList& pythonArguments);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

} // namespace zarvo::test
