#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace zarvo::test {

// One native-messaging frame: the length in the machine's byte order, then the bytes.
QByteArray frame(const QByteArray& json);
QByteArray frame(const QJsonObject& request);
// A 4-byte length alone.
QByteArray lengthBytes(quint32 length);

// The replies framed in `output`; anything left after the last whole frame goes to `rest`.
QList<QJsonObject> replies(QByteArray output, QByteArray* rest = nullptr);

// The built host, and the environment it runs in by default: the test's data root, no ZARVO_LIBOQS and
// no session bus.
QString hostProgram();
QProcessEnvironment hostEnvironment(const QString& dataRoot);

struct HostRun
{
    QList<QJsonObject> replies;
    QByteArray rest; // bytes after the last whole frame
    QByteArray errors; // standard error
    int exitCode = -1;
    bool exitedNormally = false;
};

// The origin a browser names when the vault's own extension starts the host.
QString allowedCaller();

// Feeds the input to a fresh host started by `caller`, closes its input and waits for it to end.
HostRun runHost(const QByteArray& input, const QProcessEnvironment& environment, const QString& program = hostProgram(),
    const QStringList& arguments = { allowedCaller() });

// A request object of the given type and payload.
QJsonObject request(const QString& type, const QJsonObject& payload = {});
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value);
QJsonObject saveRequest(const QString& url, const QString& username, const QString& password);

} // namespace zarvo::test
