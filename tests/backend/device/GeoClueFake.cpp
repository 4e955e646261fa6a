#include "GeoClueFake.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QUuid>

namespace zarvo::test {

// m_service's arguments read m_logPath, so m_logPath has to stay declared first in the class.
GeoClueFake::GeoClueFake(const QStringList& options)
    : m_logPath(processRoot() + QStringLiteral("/geoclue-") + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral(".log"))
    , m_service(QStringLiteral("org.freedesktop.GeoClue2"),
          QStringList { QStringLiteral(ZARVO_DEVICE_TEST_DIR "/geoclue2_fake.py"), QStringLiteral("--log"), m_logPath }
              + options)
{
}

QStringList GeoClueFake::calls() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool GeoClueFake::mark(const QString& text) const
{
    // The second pass lets work queued by the first one run before the mark is sent.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.GeoClue2"),
        QStringLiteral("/org/freedesktop/GeoClue2/Manager"), QStringLiteral("org.zarvo.Test"), QStringLiteral("Mark"));
    call << text;
    if (QDBusConnection::systemBus().call(call).type() != QDBusMessage::ReplyMessage)
        return false;
    return waitUntil([&] { return calls().contains(QStringLiteral("Mark ") + text); });
}

} // namespace zarvo::test
