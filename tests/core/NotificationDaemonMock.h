#pragma once

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantList>

// python3-dbusmock's notification daemon on the test's private session bus (with-notification-daemon.sh).
namespace zarvo::test::NotificationDaemonMock {

// Calls a method of the mock's control interface (org.freedesktop.DBus.Mock).
QDBusMessage control(const QString& method, const QVariantList& arguments = {});

// The arguments of every call of `method` the daemon received since the last reset, oldest first.
QList<QVariantList> callsOf(const QString& method);

// As if the daemon had just started: no calls logged, banners numbered from 1 again. A program run whole
// shares one daemon among its cases.
bool reset();

} // namespace zarvo::test::NotificationDaemonMock
