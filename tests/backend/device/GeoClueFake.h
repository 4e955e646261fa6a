#pragma once

#include "BusService.h"

#include <QString>
#include <QStringList>

namespace zarvo::test {

// geoclue2_fake.py on the private bus, with the log of the calls it received.
class GeoClueFake final
{
public:
    // options: the fake's own (--access denied, --accuracy 0, --fix LAT,LON).
    explicit GeoClueFake(const QStringList& options = {});

    bool started() const { return m_service.started(); }
    // Every call received, oldest first ("CreateClient", "Set DesktopId ...", "Start"...).
    QStringList calls() const;
    // Lets queued work of this thread run, then logs "Mark <text>" through the process's system-bus
    // connection: whatever this process sent before is logged above it. False when the mark never arrived.
    bool mark(const QString& text) const;

private:
    QString m_logPath;
    BusService m_service;
};

} // namespace zarvo::test
