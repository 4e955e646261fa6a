/*
 * Pins down the small data rules of the transfer code, mostly with tables of input and expected
 * result: peer display names and their JSON form, stored QKD settings, transport IDs, the relay
 * URI, and the turning of the relay's user list into sorted peers. The URI test also opens each
 * address through a real WebSocket handshake on loopback, using requestLineAtServer to see what
 * goes over the wire. Some tests write the settings file or an account, so the state they start
 * from matters.
 */
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Transfer/PeerList.h"
#include "ZarvoClient/Backend/Transfer/QKDSettings.h"
#include "ZarvoClient/Backend/Transfer/TransferPeerJson.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/Files.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Leaves the address empty and qkdReady false, for tests that look at neither.
TransferPeer peer(const QString& commonname, const QString& name, const QString& email, bool reachable = false)
{
    return TransferPeer { commonname, name, email, QString(), false, reachable };
}

QStringList names(const QList<TransferPeer>& peers)
{
    QStringList result;
    for (const TransferPeer& each : peers)
        result.append(each.name);
    return result;
}

// The request line a WebSocket server on loopback receives as a client opens `url` there, read once the
// handshake is through (the server answers only a request it takes).
std::string requestLineAtServer(const QString& url)
{
    // A separate TCP listener accepts the connection, so the raw request can be seen before the
    // WebSocket server is handed the socket.
    QTcpServer listener;
    QWebSocketServer server(QStringLiteral("relay"), QWebSocketServer::NonSecureMode);
    if (!listener.listen(QHostAddress::LocalHost))
        return "no loopback port";
    QByteArray line;
    QObject::connect(&listener, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        // Before the server's own reading, which is queued: the bytes are still there to look at.
        QObject::connect(socket, &QTcpSocket::readyRead, &server, [socket, &line] {
            // peek leaves the bytes in the socket, so the server can still read the full request
            // and complete the handshake.
            const QByteArray seen = socket->peek(socket->bytesAvailable());
            // The line is taken once, and not before its CRLF has arrived, so a request split over
            // several reads is not cut short.
            if (line.isEmpty() && seen.contains("\r\n"))
                line = seen.left(seen.indexOf("\r\n"));
        });
        server.handleConnection(socket);
    });
    // Just host and port are redirected to the loopback listener; the path and query under test
    // stay as given.
    QUrl local(url);
    local.setHost(QStringLiteral("127.0.0.1"));
    local.setPort(listener.serverPort());
    QWebSocket client;
    client.open(local);
    // On failure the text returned includes any request line seen, so the comparison in the
    // calling test fails with a hint of how far the client got.
    if (!test::waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }))
        return "no handshake: " + line.toStdString();
    return line.toStdString();
}

} // namespace

TEST(TransferPeerTest, DisplayNameFallsBackFromNameToEmailToCommonName)
{
    // The fallback applies to empty strings, not blank ones: a name of a single space is shown as
    // it is.
    const struct
    {
        TransferPeer peer;
        QString shown;
    } cases[] = {
        { peer("AB-12", "Alice", "alice@example.com"), "Alice" },
        { peer("AB-12", "", "alice@example.com"), "alice@example.com" },
        { peer("AB-12", "", ""), "AB-12" },
        { peer("AB-12", " ", "alice@example.com"), " " },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.shown.toStdString());
        EXPECT_EQ(each.peer.displayName(), each.shown);
    }
}

TEST(TransferPeerTest, JsonFormRequiresAllSixKeysWithTheirTypes)
{
    const QByteArray complete
        = R"({"commonname":"ab12","name":"Alice","email":"a@x","address":"10.8.3.7","qkdReady":true,"isReachable":false,"extra":1})";
    // Reading is all or nothing: an absent key, a wrong type or a null rejects the document, and
    // one bad entry rejects its good neighbours too. Unknown keys are tolerated, and an empty list
    // is valid, which is different from a failed read.
    const struct
    {
        const char* name;
        QByteArray document;
        bool reads;
    } cases[] = {
        { "complete with an extra key", QByteArray("[") + complete + "]", true },
        { "empty list", "[]", true },
        { "missing isReachable", R"([{"commonname":"ab12","name":"A","email":"","address":"","qkdReady":true}])",
            false },
        { "flag as a string",
            R"([{"commonname":"ab12","name":"A","email":"","address":"","qkdReady":"true","isReachable":false}])",
            false },
        { "number for a string",
            R"([{"commonname":12,"name":"A","email":"","address":"","qkdReady":true,"isReachable":false}])", false },
        { "null name",
            R"([{"commonname":"ab12","name":null,"email":"","address":"","qkdReady":true,"isReachable":false}])",
            false },
        { "one bad entry spoils the list", QByteArray("[") + complete + R"(,{"commonname":"x"}])", false },
        { "an object, not a list", complete, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(TransferPeerJson::listFromJson(each.document).has_value(), each.reads);
    }
    const auto read = TransferPeerJson::listFromJson(QByteArray("[") + complete + "]");
    ASSERT_TRUE(read);
    // The differing flags, qkdReady true and isReachable false, would reveal the two being
    // swapped.
    EXPECT_EQ(read->front(), (TransferPeer { "ab12", "Alice", "a@x", "10.8.3.7", true, false }));
}

TEST(TransferPeerTest, JsonFormIsWrittenInFieldOrderAndReadsBack)
{
    const TransferPeer alice { "AB-12", "Alice", "a@x", "10.8.3.7", false, true };
    const QByteArray written = TransferPeerJson::toJson(alice).toJson();
    // QJsonObject keeps its keys sorted, so writing through one would put address first; the
    // expected text demands the field order and no whitespace.
    EXPECT_EQ(written,
        R"({"commonname":"AB-12","name":"Alice","email":"a@x","address":"10.8.3.7","qkdReady":false,"isReachable":true})");
    EXPECT_EQ(TransferPeerJson::fromJson(QJsonDocument::fromJson(written).object()), alice);
}

TEST(QKDSettingsTest, IsReadStrictlyAndFallsBackToNotConfigured)
{
    const QString path = AppPaths::qkdConfigFile();
    // Whatever is wrong with the file, the result is the default settings as a whole: a valid
    // enabled flag is not kept when keyID is absent.
    const struct
    {
        const char* name;
        std::optional<QByteArray> file;
        QKDSettings read;
    } cases[] = {
        { "missing file", std::nullopt, {} },
        { "complete", R"({"enabled":true,"endpoint":"10.0.0.5:9000","keyID":"k1"})", { true, "10.0.0.5:9000", "k1" } },
        { "extra key", R"({"enabled":true,"endpoint":"e","keyID":"k","vendor":"x"})", { true, "e", "k" } },
        { "no keyID", R"({"enabled":true,"endpoint":"e"})", {} },
        { "enabled as a string", R"({"enabled":"true","endpoint":"e","keyID":"k"})", {} },
        { "not JSON", "enabled=true", {} },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The path is shared by the cases, so the previous case's file must go or "missing file"
        // could read a leftover.
        QFile::remove(path);
        if (each.file) {
            ASSERT_TRUE(Files::writeBytes(*each.file, path));
        }
        EXPECT_EQ(QKDSettings::loadStored(), each.read);
    }
}

TEST(TransportIDTest, KeyFormTrimsSpacesDropsHyphensAndLowerCases)
{
    // Spaces and tabs at the ends are trimmed, but a trailing newline survives into the key;
    // hyphens go wherever they stand.
    const struct
    {
        QString id;
        QString key;
    } cases[] = {
        { "AB12-CD34", "ab12cd34" },
        { " ab12cd34", "ab12cd34" },
        { "ab12-cd34\t ", "ab12cd34" },
        { "AB12-CD34\n", "ab12cd34\n" },
        { "", "" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.id.toStdString());
        EXPECT_EQ(normalisedTransportID(each.id), each.key);
    }
}

TEST(TransportIDTest, RelayURIUsesTheTunnelPrefixAndEncodesTheAnnouncement)
{
    const struct
    {
        QString tunnelIP;
        bool qkdReady;
        QString endpoint;
        QString username;
        QString url;
    } cases[] = {
        { "10.8.3.7", false, "", "bob@example.com",
            "ws://10.8.0.1:8099/?commonname=ab12cd34&qkd_ready=False&endpoint=&username=bob%40example.com" },
        { "10.8.3.7", true, "10.0.0.5:9000", "a+b c",
            "ws://10.8.0.1:8099/?commonname=ab12cd34&qkd_ready=True&endpoint=10.0.0.5%3A9000&username=a%2Bb%20c" },
        { "", false, "", "u", "ws://10.17.0.1:8099/?commonname=ab12cd34&qkd_ready=False&endpoint=&username=u" },
        { "10", false, "", "u", "ws://10.17.0.1:8099/?commonname=ab12cd34&qkd_ready=False&endpoint=&username=u" },
        { "..10..9.", false, "", "u", "ws://10.9.0.1:8099/?commonname=ab12cd34&qkd_ready=False&endpoint=&username=u" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.tunnelIP.toStdString());
        const QString url = relayURI(each.tunnelIP, "AB12-CD34", each.qkdReady, each.endpoint, each.username);
        EXPECT_EQ(url, each.url);
        // What follows the port, as a strict relay reads it: an origin-form target, "/" before the query.
        const QString target = each.url.mid(each.url.indexOf(QStringLiteral(":8099")) + 5);
        EXPECT_EQ(requestLineAtServer(url), "GET " + target.toStdString() + " HTTP/1.1");
    }
}

TEST(TransportIDTest, OwnIDIsTheTunnelCommonNameElseTheActiveAccountsDeviceID)
{
    // The steps build on each other: no account gives an empty ID, a saved account gives its
    // device ID, and a common name in the session then takes precedence. Both sources are
    // normalised, so "DEV-42" becomes "dev42".
    VPNSession session;
    EXPECT_EQ(selfTransportID(session), "");
    ASSERT_TRUE(Accounts::save("bob@example.com", "Acme", "DEV-42", "wss://m.example.com", std::nullopt));
    EXPECT_EQ(selfTransportID(session), "dev42");
    session.commonName = " Tunnel-CN ";
    EXPECT_EQ(selfTransportID(session), "tunnelcn");
}

TEST(PeerListTest, RelayUsersBecomeSortedPeersWithoutThisDevice)
{
    // The entries mix the forms the relay may send: flags as booleans or strings, absent
    // usernames, and common names that are empty or absent.
    const QJsonArray users {
        QJsonObject {
            { "commonname", "c-1" }, { "username", "bob" }, { "local_ip", "10.8.1.2" }, { "connected", true } },
        QJsonObject { { "commonname", "C-2" }, { "username", "Aaron" }, { "connected", false } },
        QJsonObject {
            { "commonname", "c-3" }, { "username", "Alice" }, { "connected", "TRUE" }, { "qkd_ready", "true" } },
        QJsonObject { { "commonname", "c-4" }, { "connected", "yes" } },
        QJsonObject { { "commonname", "SELF-ID" }, { "username", "me" }, { "connected", true } },
        QJsonObject { { "username", "nobody" } },
        QJsonObject { { "commonname", "" }, { "username", "empty" } },
        QJsonObject { { "commonname", "c-5" }, { "username", "alice" }, { "connected", true } },
    };
    // "SELF-ID" is dropped because its normalised form equals the own ID "selfid"; the two entries
    // without a usable common name are dropped as well.
    const auto peers = PeerList::fromRelayUsers(users, "selfid");
    ASSERT_TRUE(peers);
    // Reachable peers come first, each group ordered by name without regard to case, so "Aaron"
    // follows "bob" because he is not connected. The string "TRUE" counts as connected but "yes"
    // does not, and c-4, having no username, is named by its common name.
    EXPECT_EQ(names(*peers), (QStringList { "Alice", "alice", "bob", "Aaron", "c-4" }));
    EXPECT_EQ(peers->at(0), (TransferPeer { "c-3", "Alice", "", "", true, true }));
    EXPECT_EQ(peers->at(2).address, "10.8.1.2");

    // An empty own ID filters nobody out, so this device then appears in its own list.
    const auto unfiltered = PeerList::fromRelayUsers(users, "");
    ASSERT_TRUE(unfiltered);
    EXPECT_TRUE(names(*unfiltered).contains("me"));
}

TEST(PeerListTest, OnlyAListOfObjectsIsAPeerList)
{
    // An empty list is a valid answer with no peers, while a single element that is not an object
    // makes the whole value fail.
    const struct
    {
        const char* name;
        QJsonValue users;
        bool isList;
    } cases[] = {
        { "empty list", QJsonArray {}, true },
        { "a string", "users", false },
        { "an object", QJsonObject { { "commonname", "x" } }, false },
        { "one element of another type", QJsonArray { QJsonObject { { "commonname", "x" } }, 3 }, false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(PeerList::fromRelayUsers(each.users, "").has_value(), each.isList);
    }
}
