/*
 * Runs a real Chromium under a virtual X display with a test extension and checks that a password
 * saved in the browser passes through the native messaging host and can be fetched back. Each test
 * writes the extension, starts a loopback HTTP listener whose port the extension is given, and
 * makes the host known to Chromium, in one test by hand and in the other through the client's
 * registration. runChromium returns once the extension's last reply has been posted or its wait
 * has run out, and the tests then read the replies from the listener. Both tests are skipped where
 * chromium or Xvfb is not installed.
 */
#include "HostProcess.h"
#include "TestSupport.h"
#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoVaultFormat/VaultStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// The public key that fixes an unpacked extension's id: its DER for the manifest's "key", and the id itself
// (the first 16 bytes of the DER's SHA-256, each hex digit written as a letter from "a" to "p").
struct ExtensionKey
{
    QByteArray der;
    QString id;
};

// Makes a new key on each call, so the extension's id differs from run to run. When key making
// fails, der stays empty but id is still filled in, from the hash of no bytes; callers therefore
// have to check der.
ExtensionKey makeExtensionKey()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself; the bytes are copied into made.der
    // before OPENSSL_free releases it.
    const int length = key ? i2d_PUBKEY(key, &der) : -1;
    ExtensionKey made;
    if (length > 0)
        made.der = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    // Sixteen bytes give 32 hex digits and so 32 letters: a byte 0x3f is written 3f, where 3
    // becomes d and f becomes p.
    for (const char digit : QCryptographicHash::hash(made.der, QCryptographicHash::Sha256).left(16).toHex())
        made.id += QLatin1Char(static_cast<char>('a' + QByteArray(1, digit).toInt(nullptr, 16)));
    return made;
}

// Keeps the body of every POST it receives under the request's path, and answers each with an empty 200.
class LoopbackListener final
{
public:
    LoopbackListener()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free one. If listening fails, port() answers 0, which the
        // tests check before they go on.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    // Keyed by the path without its leading slash, so a POST to /get is found under get. A second
    // POST to the same path replaces the first, and a body that isn't a JSON object is kept as an
    // empty one.
    QMap<QString, QJsonObject> posts;

private:
    void read(QTcpSocket* socket)
    {
        // A request may arrive in several pieces, so each socket has its own buffer, and read
        // returns early until headers and body are complete.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        qsizetype length = 0;
        for (const QByteArray& line : lines) {
            // The name with its colon is 15 characters long, hence mid(15); trimmed() also drops
            // the carriage return that splitting at the newline leaves behind. Without this header
            // the length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 covers the separator after the headers: with headerEnd at 100 and a body of 20,
        // the request is whole at 124 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        if (requestLine.value(0) == "POST")
            posts.insert(QString::fromLatin1(requestLine.value(1).mid(1)),
                QJsonDocument::fromJson(buffer.mid(headerEnd + 4, length)).object());
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        // buffer refers into this map, so the entry goes only after its last use.
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

// Asks the process to end and waits up to 15 seconds, then kills it and waits again so that it is
// reaped. A process that isn't running is left alone, so this may be called after a failed start.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(15000);
    }
}

// The unpacked test extension in `directory`, its id fixed by the manifest's key; answers the id (empty when
// something failed).
QString writeExtension(const QString& directory, quint16 listenerPort)
{
    const ExtensionKey key = makeExtensionKey();
    EXPECT_FALSE(key.der.isEmpty());
    const QJsonObject manifest { { "manifest_version", 3 }, { "name", "Zarvo vault host test" }, { "version", "1.0" },
        { "key", QString::fromLatin1(key.der.toBase64()) }, { "permissions", QJsonArray { "nativeMessaging" } },
        { "host_permissions", QJsonArray { "http://127.0.0.1/*" } },
        { "background", QJsonObject { { "service_worker", "background.js" } } } };
    // The chain stops at the first failure. QFile::copy creates no folders and does not overwrite,
    // so directory must exist once the manifest is written and must not already hold
    // background.js.
    const bool written
        = Files::writeBytes(QJsonDocument(manifest).toJson(), directory + QStringLiteral("/manifest.json"))
        && QFile::copy(QStringLiteral(ZARVO_TESTS_DIR "/vault_host/extension/background.js"),
            directory + QStringLiteral("/background.js"))
        && Files::writeText(
            QStringLiteral("const listenerPort = %1;\n").arg(listenerPort), directory + QStringLiteral("/port.js"));
    EXPECT_TRUE(written);
    // The key is checked again because a failed one still yields an id that looks normal.
    return written && !key.der.isEmpty() ? key.id : QString();
}

// Runs Chromium with the extension under a fresh Xvfb until the extension has posted its last reply, or
// three minutes have passed; true when it did.
bool runChromium(QProcessEnvironment environment, const QStringList& profileArguments, const QString& extension,
    LoopbackListener& listener)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QProcess display;
    // With -displayfd, Xvfb chooses a free display number itself and writes it to the given
    // descriptor, here standard output, so parallel runs don't compete for a fixed number.
    display.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24") });
    QByteArray displayNumber;
    const bool displayStarted = waitUntil([&] {
        displayNumber += display.readAllStandardOutput();
        return displayNumber.endsWith('\n');
    });
    EXPECT_TRUE(displayStarted) << "Xvfb did not start: " << display.readAllStandardError().toStdString();
    if (!displayStarted) {
        stop(display);
        return false;
    }

    // Output of 99 and a newline becomes :99.
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(displayNumber.trimmed()));
    QProcess browser;
    browser.setProcessEnvironment(environment);
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.setStandardOutputFile(QProcess::nullDevice());
    // --no-sandbox: CI runs as root, where Chromium's sandbox refuses to start.
    browser.start(chromium,
        profileArguments
            + QStringList { QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
                QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                QStringLiteral("--disable-sync"), QStringLiteral("--password-store=basic"),
                QStringLiteral("--disable-features=DisableLoadExtensionCommandLineSwitch"),
                QStringLiteral("--load-extension=") + extension,
                QStringLiteral("--disable-extensions-except=") + extension, QStringLiteral("about:blank") });
    const bool started = browser.waitForStarted(30000);
    EXPECT_TRUE(started);
    // A browser that failed to start skips the three-minute wait.
    const bool answered = started && waitUntil([&] { return listener.posts.contains(QStringLiteral("get")); }, 180s);
    stop(browser);
    stop(display);
    return answered;
}

bool haveChromiumAndXvfb()
{
    return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

} // namespace

TEST(ChromiumEndToEnd, theExtensionSavesAndFetchesThroughTheRealHost)
{
    if (!haveChromiumAndXvfb())
        GTEST_SKIP() << "needs chromium and Xvfb (scripts/install-deps)";

    const QString base = processRoot();
    const QString dataRoot = base + QStringLiteral("/data-e2e");
    const QString profile = base + QStringLiteral("/chromium-profile");
    const QString extension = base + QStringLiteral("/extension");
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    const QString extensionId = writeExtension(extension, listener.port());
    ASSERT_FALSE(extensionId.isEmpty());
    // Chromium looks for a user's hosts in NativeMessagingHosts inside its user data folder.
    const QJsonObject hostManifest { { "name", "com.zarvo.password_vault" },
        { "description", "Zarvo Password Vault Native Host" }, { "path", hostProgram() }, { "type", "stdio" },
        { "allowed_origins", QJsonArray { QStringLiteral("chrome-extension://%1/").arg(extensionId) } } };
    ASSERT_TRUE(Files::writeBytes(QJsonDocument(hostManifest).toJson(),
        profile + QStringLiteral("/NativeMessagingHosts/com.zarvo.password_vault.json")));
    // The host admits the test's extension only from a manifest where the client writes its own.
    ASSERT_TRUE(Files::writeBytes(QJsonDocument(hostManifest).toJson(),
        qEnvironmentVariable("XDG_CONFIG_HOME")
            + QStringLiteral("/chromium/NativeMessagingHosts/com.zarvo.password_vault.json")));

    ASSERT_TRUE(
        runChromium(hostEnvironment(dataRoot), { QStringLiteral("--user-data-dir=") + profile }, extension, listener))
        << "replies seen: " << listener.posts.keys().join(", ").toStdString();

    // An absent reply reads as an empty object, so the expectations below fail rather than crash.
    const QJsonObject status = listener.posts.value("status");
    EXPECT_EQ(status.value("result").toObject().value("count"), 0) << QJsonDocument(status).toJson().toStdString();
    const QJsonObject saved = listener.posts.value("save");
    EXPECT_EQ(saved.value("ok"), true) << QJsonDocument(saved).toJson().toStdString();
    EXPECT_EQ(saved.value("result").toObject().value("updated"), false);
    const QJsonArray found = listener.posts.value("find").value("result").toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toObject().value("username"), "eve");
    const QJsonObject fetched = listener.posts.value("get").value("result").toObject();
    EXPECT_EQ(fetched.value("password"), "from chromium");
    EXPECT_EQ(fetched.value("url"), "https://e2e.test/login");

    // The client opens what the browser saved through the host.
    LibOQS library({ QStringLiteral(ZARVO_PQC_LIBRARY) });
    LibOQSVaultKem kem(library);
    VaultStore client(dataRoot, kem, NormalizeMode::app);
    const QList<VaultEntry> entries = client.entries(QStringLiteral("password-vault"));
    ASSERT_EQ(entries.size(), 1);
    // A failed decryption turns into an empty string and so fails the comparison.
    EXPECT_EQ(client.decrypt(QStringLiteral("password-vault"), entries[0].secret).value_or(QString()), "from chromium");
}

// The same round trip, but the host manifest comes from ChromeNativeHostRegistration::install
// instead of being written by the test, so this also proves that the registration ends up where
// Chromium looks for it and admits the extension's origin.
TEST(ChromiumEndToEnd, findsTheHostThatTheClientRegistered)
{
    if (!haveChromiumAndXvfb())
        GTEST_SKIP() << "needs chromium and Xvfb (scripts/install-deps)";

    const QString base = processRoot();
    const QString configHome = base + QStringLiteral("/config-home");
    const QString extension = base + QStringLiteral("/extension");
    LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    const QString extensionId = writeExtension(extension, listener.port());
    ASSERT_FALSE(extensionId.isEmpty());
    ChromeNativeHostRegistration::install(
        QFileInfo(hostProgram()).path(), configHome, { QStringLiteral("chrome-extension://%1/").arg(extensionId) });

    // No user data folder given: Chromium takes its own under XDG_CONFIG_HOME, where the manifest was written.
    QProcessEnvironment environment = hostEnvironment(base + QStringLiteral("/data-e2e"));
    // Replaces any value set by hostEnvironment, so that the browser looks where install has just
    // written.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    ASSERT_TRUE(runChromium(environment, {}, extension, listener))
        << "replies seen: " << listener.posts.keys().join(", ").toStdString();
    EXPECT_EQ(listener.posts.value("get").value("result").toObject().value("password"), "from chromium");
}
