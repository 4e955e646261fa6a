/*
 * Builds native-messaging requests, runs the host on them and decodes what it prints. The request
 * helpers make JSON objects, frame() puts the length in front, and runHost() feeds the joined
 * frames to a new process and passes its output through replies(). The environment comes from
 * hostEnvironment(), which a test may change before the run.
 */
#include "HostProcess.h"

#include "ZarvoVaultFormat/NativeHostManifest.h"

#include "TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>

namespace zarvo::test {

QByteArray lengthBytes(quint32 length)
{
    // Copied as it lies in memory: on a little-endian machine 10 becomes 0a 00 00 00.
    QByteArray bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

QByteArray frame(const QByteArray& json)
{
    return lengthBytes(static_cast<quint32>(json.size())) + json;
}

QByteArray frame(const QJsonObject& request)
{
    return frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QList<QJsonObject> replies(QByteArray output, QByteArray* rest)
{
    QList<QJsonObject> found;
    while (output.size() >= 4) {
        quint32 length = 0;
        std::memcpy(&length, output.constData(), sizeof length);
        // Widened before the addition, so that a length near the 32-bit limit cannot wrap. With 5
        // bytes left and a length of 23, 27 are needed, so the loop stops and the 5 bytes are the
        // rest.
        if (output.size() < 4 + static_cast<qsizetype>(length))
            break;
        // A body that is not a JSON object still counts as a reply, but an empty one.
        found << QJsonDocument::fromJson(output.mid(4, length)).object();
        output.remove(0, 4 + length);
    }
    if (rest)
        *rest = output;
    return found;
}

QString hostProgram()
{
    return binDirectory() + QStringLiteral("/ZarvoVaultHost");
}

QProcessEnvironment hostEnvironment(const QString& dataRoot)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZARVO_VPN_DATA"), dataRoot);
    // A value inherited from the shell would change which library the host tries first.
    environment.remove(QStringLiteral("ZARVO_LIBOQS"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    return environment;
}

QString allowedCaller()
{
    return NativeHostManifest::shippedOrigins().first();
}

HostRun runHost(const QByteArray& input, const QProcessEnvironment& environment, const QString& program,
    const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    process.write(input);
    // The host reads until its input ends; without this the wait below would run into its limit.
    process.closeWriteChannel();
    // A generous guard only: the host ends as soon as its input does.
    EXPECT_TRUE(process.waitForFinished(120000));
    HostRun run;
    run.replies = replies(process.readAllStandardOutput(), &run.rest);
    run.errors = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.exitedNormally = process.exitStatus() == QProcess::NormalExit;
    return run;
}

QJsonObject request(const QString& type, const QJsonObject& payload)
{
    QJsonObject object { { "type", type } };
    // Without a payload the key is left out altogether, so a status request is just
    // {"type":"ZARVO_STATUS"}.
    if (!payload.isEmpty())
        object.insert(QStringLiteral("payload"), payload);
    return object;
}

// Works on a copy and sets the key at the top level, replacing a value already there.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject saveRequest(const QString& url, const QString& username, const QString& password)
{
    return request(QStringLiteral("ZARVO_SAVE_CREDENTIAL"),
        QJsonObject { { "url", url }, { "username", username }, { "password", password } });
}

} // namespace zarvo::test
