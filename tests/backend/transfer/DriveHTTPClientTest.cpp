/*
 * Tests the drive service client end to end over loopback: a real client sends requests to a
 * scripted stub, and the tests check both the answer it gives back and the requests the stub
 * recorded. The calls are asynchronous, so answered() turns each future into a plain result by
 * blocking the test thread. A server must be listening, and scripted, before the call is made, and
 * the client must stay alive until the answer is in, because destroying it cancels an open call.
 * Upload tests take the recorded multipart body apart with boundaryOf() and parts() and compare it
 * field by field. The last test checks the time text of the upload form by itself.
 */
#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"
#include "ZarvoClient/Backend/Transfer/UploadForm.h"

#include "DriveHTTPStub.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <future>
#include <utility>

namespace zarvo {
namespace {

using test::DriveHTTPStub;
using namespace std::chrono_literals;
using Script = QMap<QString, DriveHTTPStub::Answer>;

// Both callbacks capture their values by copy, so the returned settings stay valid after the
// arguments are gone.
DriveHTTPClient::Settings settings(bool connected = true, QString selfID = QStringLiteral("abcdef"))
{
    DriveHTTPClient::Settings settings;
    settings.host = DriveHTTPStub::address();
    settings.isConnected = [connected] { return connected; };
    settings.selfID = [selfID] { return selfID; };
    return settings;
}

// The call's answer, waited for on this thread without running any of its events.
template <typename T>
std::expected<T, DriveHTTPError> answered(
    QFuture<std::expected<T, DriveHTTPError>> call, std::chrono::milliseconds ceiling = test::waitCeiling)
{
    // The promise is shared because the continuation may outlive this function: after a timeout a
    // late answer still has somewhere to be stored.
    auto settled = std::make_shared<std::promise<std::expected<T, DriveHTTPError>>>();
    auto answer = settled->get_future();
    // With no context object given, the continuation does not need this thread's event loop, which
    // is blocked below. It is not run for a cancelled future, so a cancelled call shows up here as
    // "no answer" once the ceiling has passed.
    call.then([settled](const std::expected<T, DriveHTTPError>& result) { settled->set_value(result); });
    if (answer.wait_for(ceiling) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, QStringLiteral("no answer") });
    }
    return answer.get();
}

// Returns the path of a file under the test process's own root. An existing file of that name is
// truncated, and the content is flushed when the QFile closes on return, so a caller can upload
// the path straight away.
QString writeFile(const QString& name, const QByteArray& content)
{
    const QString path = QDir(test::processRoot()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// One section of a multipart body. A header that was absent leaves its field empty, which is how
// the tests tell plain form fields from the file part.
struct Part
{
    QByteArray disposition;
    QByteArray contentType;
    QByteArray value;
};

// Splits a recorded multipart body at its boundary; empty when its framing is broken.
QList<Part> parts(const QByteArray& body, const QByteArray& boundary)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return {};
    QList<Part> parts;
    // Skips the opening delimiter and its CRLF, so that the position is at the first header of the
    // first part.
    qsizetype at = delimiter.size() + 2;
    // The closing sequence is CRLF, the delimiter, two dashes and CRLF, which is the delimiter's
    // length plus 6. The end therefore falls right after the last part's value.
    const qsizetype end = body.size() - delimiter.size() - 6;
    while (at < end) {
        // The search needs the CRLF on both sides of the delimiter, so content that merely begins
        // a line with two dashes does not split a part. No further match means that this is the
        // last part.
        const qsizetype next = body.indexOf("\r\n" + delimiter + "\r\n", at);
        const qsizetype stop = next < 0 ? end : next;
        const QByteArray part = body.mid(at, stop - at);
        // The first blank line ends the headers. Later ones belong to the value, so binary content
        // may contain them.
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split < 0)
            return {};
        Part parsed;
        // Splitting at the line feed leaves a carriage return on all but the last line, which
        // trimmed() removes. A header other than the two known ones rejects the whole body, so an
        // unexpected line cannot slip through unnoticed.
        for (const QByteArray& line : part.left(split).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.startsWith("Content-Disposition: "))
                parsed.disposition = header.mid(21);
            else if (header.startsWith("Content-Type: "))
                parsed.contentType = header.mid(14);
            else
                return {};
        }
        parsed.value = part.mid(split + 4);
        parts.append(parsed);
        // Steps over CRLF, delimiter and CRLF, 4 bytes more than the delimiter. After the last
        // part this lands beyond the end and stops the loop.
        at = stop + delimiter.size() + 4;
    }
    return parts;
}

// Gives an empty array when the content type is not multipart with the boundary as its first
// parameter, and parts() then finds no usable framing.
QByteArray boundaryOf(const DriveHTTPStub::Request& request)
{
    const QString type = request.headers.value(QStringLiteral("content-type"));
    const QString prefix = QStringLiteral("multipart/form-data; boundary=");
    return type.startsWith(prefix) ? type.mid(prefix.size()).toUtf8() : QByteArray();
}

// Sender name, sender address, receiver users and receiver group, in that order; they come back as
// parts 2 to 5 of the form. The non-ASCII name shows that values travel as UTF-8.
const DriveUploadFields uploadFields { QStringLiteral("Zoë"), QStringLiteral("10.17.0.9"),
    QStringLiteral(R"([{"Ann":{"ip":"10.17.0.4"}}])"), QStringLiteral("[]") };

TEST(DriveHTTPClientTest, WithTheTunnelDownNothingIsSent)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({}));
    DriveHTTPClient services(settings(false));
    // The file really exists, so the upload below can only be refused for the missing connection
    // and not for an unreadable file.
    const QString file = writeFile(QStringLiteral("a.txt"), "a");

    const auto users = answered(services.activeUsers());
    ASSERT_FALSE(users);
    EXPECT_EQ(users.error().code, DriveHTTPError::Code::notConnected);
    EXPECT_EQ(users.error().description(),
        QStringLiteral("Connect to the VPN first — these services are only reachable inside the tunnel."));
    EXPECT_EQ(answered(services.driveDetails()).error().code, DriveHTTPError::Code::notConnected);
    EXPECT_EQ(answered(services.companyDriveURL(QStringLiteral("u"), QStringLiteral("d"))).error().code,
        DriveHTTPError::Code::notConnected);
    EXPECT_EQ(answered(services.upload(file, uploadFields)).error().code, DriveHTTPError::Code::notConnected);
    // The stub was listening throughout, so an empty list means that no call reached the network,
    // not that it failed to connect.
    EXPECT_TRUE(stub.requests().isEmpty());
}

TEST(DriveHTTPClientTest, UsersAreReadFilteredAndSorted)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({}));
    // The keys are display names. Entries without a common name, empty ones and scalars are
    // dropped, while a wrongly typed optional field only falls back to its default: "wrong types"
    // keeps its common name but gets an empty email and address and counts as not connected.
    const QString object = QStringLiteral(R"({
        "Echo": {"commonname": "echo-1", "connected": true},
        "zed": {"commonname": "zed-1", "connected": false, "qkd_ready": true},
        "delta": {"commonname": "delta-1", "connected": true, "email": "d@x.test", "ip": "10.17.0.4",
                  "qkd_ready": true},
        "me": {"commonname": " AB-CD-EF ", "connected": true},
        "no common name": {"email": "n@x.test", "connected": true},
        "wrong types": {"commonname": "w-1", "email": 5, "ip": [], "connected": "yes"},
        "empty": {},
        "scalar": 5})");
    // The last two values are the QKD flag and then reachability, as the delta, Echo and zed
    // entries show when compared with the JSON.
    const TransferPeer delta { QStringLiteral("delta-1"), QStringLiteral("delta"), QStringLiteral("d@x.test"),
        QStringLiteral("10.17.0.4"), true, true };
    const TransferPeer echo { QStringLiteral("echo-1"), QStringLiteral("Echo"), {}, {}, false, true };
    // The common name is kept exactly as received, blanks and dashes included. Only the comparison
    // with the own id ignores them and the case, so " AB-CD-EF " matches "abcdef".
    const TransferPeer me { QStringLiteral(" AB-CD-EF "), QStringLiteral("me"), {}, {}, false, true };
    const TransferPeer wrong { QStringLiteral("w-1"), QStringLiteral("wrong types"), {}, {}, false, false };
    const TransferPeer zed { QStringLiteral("zed-1"), QStringLiteral("zed"), {}, {}, true, false };
    const QString array = QStringLiteral(R"([
        {"commonname": "zed-1", "name": "zed", "email": "", "address": "", "qkdReady": true, "isReachable": false},
        {"commonname": "abcdef", "name": "me", "email": "", "address": "", "qkdReady": false, "isReachable": true}])");

    const struct
    {
        const char* name;
        QString body;
        int status;
        QString selfID;
        QList<TransferPeer> expected;
    } cases[] = {
        { "object without this client", object, 200, QStringLiteral("abcdef"), { delta, echo, wrong, zed } },
        { "object with no own id", object, 200, QString(), { delta, echo, me, wrong, zed } },
        { "array as it stands", array, 200, QStringLiteral("abcdef"),
            { { QStringLiteral("zed-1"), QStringLiteral("zed"), {}, {}, true, false },
                { QStringLiteral("abcdef"), QStringLiteral("me"), {}, {}, false, true } } },
        { "array with an incomplete peer", QStringLiteral(R"([{"commonname": "x"}])"), 200, QString(), {} },
        { "not JSON", QStringLiteral("<html>"), 200, QString(), {} },
        { "bare string", QStringLiteral(R"("users")"), 200, QString(), {} },
        { "server error with a body", QStringLiteral("error"), 500, QString(), {} },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(stub.setScript({ { QStringLiteral("GET /tun/get_all_users"), { entry.status, entry.body } } }));
        DriveHTTPClient services(settings(true, entry.selfID));
        const auto users = answered(services.activeUsers());
        ASSERT_TRUE(users) << users.error().description().toStdString();
        EXPECT_EQ(*users, entry.expected);
    }
    ASSERT_FALSE(stub.requests().isEmpty());
    EXPECT_EQ(stub.requests().first().path, QStringLiteral("/tun/get_all_users"));
}

TEST(DriveHTTPClientTest, DriveDetailsReadTheFirstUsableFigures)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({}));
    const struct
    {
        QString body;
        // Used and total space in GiB, or nothing when no usable total was sent.
        std::optional<DriveUsage> expected;
    } cases[] = {
        { QStringLiteral(R"({"total_bytes": 2147483648, "available_bytes": 536870912})"), DriveUsage { 1.5, 2.0 } },
        { QStringLiteral(R"({"allocated_bytes": "1073741824", "used_bytes": 0})"), DriveUsage { 0.0, 1.0 } },
        { QStringLiteral(R"({"allocated_bytes": "1 GB", "total_bytes": 1073741824, "used_bytes": "5e8x"})"),
            DriveUsage { 0.0, 1.0 } },
        { QStringLiteral(R"({"total_bytes": 1073741824, "used_bytes": 2147483648})"), DriveUsage { 2.0, 1.0 } },
        { QStringLiteral(R"({"total_bytes": 1073741824})"), DriveUsage { 0.0, 1.0 } },
        { QStringLiteral(R"({"total_bytes": " 1073741824"})"), std::nullopt },
        { QStringLiteral(R"({"used_bytes": 5})"), std::nullopt },
        { QStringLiteral(R"([1, 2])"), std::nullopt },
        { QStringLiteral("42"), std::nullopt },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body.toStdString());
        ASSERT_TRUE(stub.setScript({ { QStringLiteral("GET /tun/get_drive_details"), { 200, entry.body } } }));
        // The temporary client lives until the end of this full expression, so it outlasts the
        // wait inside answered(). Storing the future first and waiting in a later statement would
        // destroy the client and cancel the call.
        const auto details = answered(DriveHTTPClient(settings()).driveDetails());
        ASSERT_TRUE(details);
        EXPECT_EQ(*details, entry.expected);
    }
}

TEST(DriveHTTPClientTest, CompanyDriveAddressCarriesTheEncodedToken)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({}));
    const struct
    {
        const char* name;
        QString translations;
        // What must arrive as dns_data: a translations reply that is a JSON object or array is
        // forwarded unchanged, and anything else is replaced by an empty object.
        QJsonValue sentDNS;
        QString welcome;
        std::optional<QString> query;
    } cases[] = {
        { "space encoded", QStringLiteral(R"({"drive": "10.17.0.2"})"),
            QJsonObject { { QStringLiteral("drive"), QStringLiteral("10.17.0.2") } },
            QStringLiteral(R"({"token": "a b"})"), QStringLiteral("token=a%20b") },
        { "separators encoded, other query characters kept", QStringLiteral(R"([1])"), QJsonArray { 1 },
            QStringLiteral(R"({"token": "x&admin=1+z/?@é"})"), QStringLiteral("token=x%26admin%3D1%2Bz/?@%C3%A9") },
        { "empty token", QStringLiteral("not json"), QJsonObject(), QStringLiteral(R"({"token": ""})"), std::nullopt },
        { "token of another type", QStringLiteral(R"("dns")"), QJsonObject(), QStringLiteral(R"({"token": 7})"),
            std::nullopt },
        { "no JSON", QStringLiteral("{}"), QJsonObject(), QStringLiteral("token"), std::nullopt },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(stub.setScript({ { QStringLiteral("GET /tun/getdnstranslations"), { 200, entry.translations } },
            { QStringLiteral("POST /welcome_info"), { 200, entry.welcome } } }));
        const qsizetype before = stub.requests().size();
        const auto address
            = answered(DriveHTTPClient(settings()).companyDriveURL(QStringLiteral("Zoë"), QStringLiteral("dev-1")));
        ASSERT_TRUE(address);
        // A missing, empty or non-string token is not an error: the call succeeds and carries no
        // address.
        if (entry.query) {
            ASSERT_TRUE(address->has_value());
            EXPECT_EQ(QString::fromUtf8((*address)->toEncoded()),
                QStringLiteral("http://") + DriveHTTPStub::address() + QStringLiteral(":8001/creating_welcome_session?")
                    + *entry.query);
        } else {
            EXPECT_FALSE(address->has_value());
        }
        // Each case looks only at the requests added since it began: the translations fetch first,
        // then the POST that depends on its reply.
        const auto requests = stub.requests().mid(before);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
        EXPECT_EQ(requests[1].headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        const QJsonObject sent = QJsonDocument::fromJson(requests[1].body).object();
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // commas inside the braces.
        EXPECT_EQ(sent,
            (QJsonObject { { QStringLiteral("username"), QStringLiteral("Zoë") },
                { QStringLiteral("id"), QStringLiteral("dev-1") }, { QStringLiteral("dns_data"), entry.sentDNS } }));
    }
}

TEST(DriveHTTPClientTest, FailedExchangesReportTimeoutOrTransport)
{
    {
        SCOPED_TRACE("refused");
        const auto users = answered(DriveHTTPClient(settings()).activeUsers());
        ASSERT_FALSE(users);
        EXPECT_EQ(users.error().code, DriveHTTPError::Code::transport);
        EXPECT_TRUE(users.error().description().startsWith(QStringLiteral("Failed to contact storage server: ")));
    }
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({ { QStringLiteral("GET /tun/get_all_users"), { 200, QStringLiteral("{}"), 5 } } }));
    {
        SCOPED_TRACE("a body slower than the idle limit");
        DriveHTTPClient::Settings quick = settings();
        quick.limits.users = 300ms;
        const auto users = answered(DriveHTTPClient(quick).activeUsers());
        ASSERT_FALSE(users);
        EXPECT_EQ(users.error().code, DriveHTTPError::Code::timeout);
        EXPECT_TRUE(
            users.error().description().startsWith(QStringLiteral("Failed to contact storage server (timeout): ")));
    }
}

// A loopback server on the services' port that takes every request and never answers.
class SilentServer
{
public:
    // Once the socket listens, the system completes incoming connections by itself, so clients
    // connect although no code here accepts or reads them. Returns false if the port is already
    // taken.
    bool listen() { return m_server.listen(QHostAddress(DriveHTTPStub::address()), DriveHTTPClient::port); }

private:
    QTcpServer m_server;
};

TEST(DriveHTTPClientTest, EachCallEndsAtItsOwnLimitWhenTheServerNeverAnswers)
{
    SilentServer server;
    ASSERT_TRUE(server.listen());
    const QString file = writeFile(QStringLiteral("silent.txt"), "a");
    using Outcome = std::expected<void, DriveHTTPError>;
    // Drops the value and keeps only success or the error, so that calls with different result
    // types fit one table.
    const auto outcome
        = [](const auto& answer) { return answer ? Outcome() : Outcome(std::unexpected(answer.error())); };
    const struct
    {
        const char* name;
        // A pointer to the member that should govern the call, which lets the loop shorten just
        // that limit.
        std::chrono::milliseconds DriveHTTPClient::Limits::*limit;
        std::function<Outcome(DriveHTTPClient&)> call;
    } cases[] = {
        { "users", &DriveHTTPClient::Limits::users,
            [&](DriveHTTPClient& client) { return outcome(answered(client.activeUsers())); } },
        { "drive details", &DriveHTTPClient::Limits::other,
            [&](DriveHTTPClient& client) { return outcome(answered(client.driveDetails())); } },
        { "drive address", &DriveHTTPClient::Limits::other,
            [&](DriveHTTPClient& client) {
                return outcome(answered(client.companyDriveURL(QStringLiteral("u"), QStringLiteral("d"))));
            } },
        { "upload", &DriveHTTPClient::Limits::upload,
            [&](DriveHTTPClient& client) { return outcome(answered(client.upload(file, uploadFields))); } },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        DriveHTTPClient::Settings limited = settings();
        // Any other limit would outlast the wait's ceiling.
        limited.limits = { std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1) };
        limited.limits.*entry.limit = 300ms;
        DriveHTTPClient client(limited);
        const Outcome answer = entry.call(client);
        ASSERT_FALSE(answer);
        // A call that obeyed a different limit would run into the ceiling of answered() and report
        // transport, so this comparison also proves which limit applied.
        EXPECT_EQ(answer.error().code, DriveHTTPError::Code::timeout);
    }
}

TEST(DriveHTTPClientTest, AWaitingCallRunsNoneOfTheCallersEvents)
{
    DriveHTTPStub stub;
    // The delay keeps the answer from being ready at once, so the thread really has to wait.
    ASSERT_TRUE(stub.start({ { QStringLiteral("GET /tun/get_all_users"), { 200, QStringLiteral("{}"), 0.3 } } }));
    DriveHTTPClient services(settings());
    QObject callersObject;
    bool posted = false;
    QMetaObject::invokeMethod(
        &callersObject, [&posted] { posted = true; }, Qt::QueuedConnection);

    const auto users = answered(services.activeUsers());
    ASSERT_TRUE(users) << users.error().description().toStdString();
    EXPECT_FALSE(posted) << "an event of the calling thread ran while it waited for the answer";
    // Delivers the queued call by hand, which proves that it was pending all along and that the
    // check above did not pass merely because nothing had been posted.
    QCoreApplication::sendPostedEvents(&callersObject);
    EXPECT_TRUE(posted);
}

TEST(DriveHTTPClientTest, ACallStillOpenWhenTheClientGoesEndsCancelled)
{
    SilentServer server;
    ASSERT_TRUE(server.listen());
    // Declared outside the block so that the future outlives the client. It is inspected directly
    // because answered() would get no result from a cancelled call.
    QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> call;
    {
        DriveHTTPClient services(settings());
        call = services.activeUsers();
        // The default limit is seconds away: the call returned without waiting for the answer.
        EXPECT_FALSE(call.isFinished());
    }
    EXPECT_TRUE(call.isFinished());
    EXPECT_TRUE(call.isCanceled());
    EXPECT_EQ(call.resultCount(), 0);
}

TEST(DriveHTTPClientTest, UploadSendsTheFormPartByPart)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({ { QStringLiteral("POST /tun/upload"), { 200, QStringLiteral("stored") } } }));
    // The explicit length keeps the embedded NUL, where a plain C string would end. The 36 bytes
    // are the 35 characters written here plus the literal's own terminating NUL. The dashed line
    // imitates a delimiter inside the content.
    const QByteArray content("line one\r\n--not-a-boundary\r\n\0binary", 36);
    // Each accented letter is a plain e followed by a combining accent. The file is found under
    // this spelling, but the form must carry the composed one, as checked on the last part.
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301.pdf");
    const QString file = writeFile(decomposed, content);

    DriveHTTPClient services(settings());
    const auto first = answered(services.upload(file, uploadFields));
    ASSERT_TRUE(first) << first.error().description().toStdString();
    EXPECT_EQ(*first, QStringLiteral("stored"));
    ASSERT_TRUE(answered(services.upload(file, uploadFields)));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2);
    const QByteArray boundary = boundaryOf(requests[0]);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^zarvo-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.toStdString();
    // The same file and fields are sent twice, so a differing boundary shows that it is made anew
    // for each upload.
    EXPECT_NE(boundaryOf(requests[1]), boundary);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/tun/upload"));

    const QList<Part> form = parts(requests[0].body, boundary);
    ASSERT_EQ(form.size(), 8);
    const char* names[]
        = { "uuid", "time", "sender_username", "sender_ip", "receiver_users", "receiver_group", "file_size" };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(form[i].disposition, QByteArray("form-data; name=\"") + names[i] + "\"");
        EXPECT_TRUE(form[i].contentType.isEmpty());
    }
    // Dropping the 6 characters of "zarvo-" leaves the boundary's UUID, which must not be reused
    // as the form's uuid field.
    EXPECT_NE(form[0].value, boundary.mid(6));
    EXPECT_EQ(form[0].value, form[0].value.toUpper());
    EXPECT_EQ(form[0].value.size(), 36);
    bool isNumber = false;
    form[1].value.toDouble(&isNumber);
    EXPECT_TRUE(isNumber && form[1].value.contains('.')) << form[1].value.toStdString();
    EXPECT_EQ(form[2].value, QStringLiteral("Zoë").toUtf8());
    EXPECT_EQ(form[3].value, "10.17.0.9");
    EXPECT_EQ(form[4].value, uploadFields.receiverUsers.toUtf8());
    EXPECT_EQ(form[5].value, "[]");
    EXPECT_EQ(form[6].value, "36");
    EXPECT_EQ(form[7].disposition,
        "form-data; name=\"file\"; filename=\"" + QStringLiteral("R\u00e9sum\u00e9.pdf").toUtf8() + "\"");
    EXPECT_EQ(form[7].contentType, "application/octet-stream");
    EXPECT_EQ(form[7].value, content);
}

TEST(DriveHTTPClientTest, UploadEscapesQuotesAndLineBreaksInTheFileName)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({ { QStringLiteral("POST /tun/upload"), { 200, QStringLiteral("ok") } } }));
    // Quote and line break are legal in a file name on Unix systems. Sent raw, the break would
    // start a new header line, which parts() rejects, so the count of 8 would fail too.
    const QString file = writeFile(QStringLiteral("a\"b\r\nX-Injected: 1.txt"), "x");
    ASSERT_TRUE(answered(DriveHTTPClient(settings()).upload(file, uploadFields)));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1);
    const QList<Part> form = parts(requests[0].body, boundaryOf(requests[0]));
    ASSERT_EQ(form.size(), 8);
    EXPECT_EQ(form[7].disposition, "form-data; name=\"file\"; filename=\"a%22b%0D%0AX-Injected: 1.txt\"");
    EXPECT_EQ(form[7].value, "x");
}

TEST(DriveHTTPClientTest, UploadAnsweredOutside2xxFails)
{
    DriveHTTPStub stub;
    const QString longBody = QStringLiteral("disk full ") + QString(300, QLatin1Char('.'));
    ASSERT_TRUE(stub.start({ { QStringLiteral("POST /tun/upload"), { 500, longBody } } }));
    const QString file = writeFile(QStringLiteral("a.txt"), "a");

    const auto answer = answered(DriveHTTPClient(settings()).upload(file, uploadFields));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, DriveHTTPError::Code::transport);
    // The detail keeps the first 200 characters of the body, here the 10 of "disk full " and 190
    // of the 300 dots.
    EXPECT_EQ(answer.error().detail, QStringLiteral("HTTP 500: ") + longBody.left(200));

    const auto missing = answered(DriveHTTPClient(settings()).upload(file + QStringLiteral(".gone"), uploadFields));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, DriveHTTPError::Code::unreadableFile);
    // The unreadable file was noticed before anything was sent, so the count is still that of the
    // first upload.
    EXPECT_EQ(stub.requests().size(), 1);
}

// On Linux ru_maxrss is a high-water mark in KiB that does not fall when memory is freed, so a
// difference of two readings is growth beyond the earlier peak.
long peakResidentKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DriveHTTPClientTest, LargeUploadStreamsWithFlatMemory)
{
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({ { QStringLiteral("POST /tun/upload"), { 200, QStringLiteral("ok") } } }));
    // Widened before the shift because 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    const qint64 size = qint64(2) << 30;
    const QString path = QDir(test::processRoot()).filePath(QStringLiteral("sparse.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing leaves a hole that takes hardly any disk space on file systems with sparse
        // files. The four bytes written at the very end let the test see that the upload reached
        // the end of the file.
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(file.seek(size - 4));
        file.write("last");
    }
    const long before = peakResidentKiB();
    // 2 GiB through loopback takes 40 s on a busy machine without sanitizers.
    const auto answer = answered(DriveHTTPClient(settings()).upload(path, uploadFields), 5 * test::waitCeiling);
    ASSERT_TRUE(answer) << answer.error().description().toStdString();
    if (test::residentMemoryIsMeaningful) {
        // Allows 128 MiB of growth against a 2048 MiB file, so holding the whole file in memory
        // would fail clearly.
        EXPECT_LT(peakResidentKiB() - before, 128 * 1024);
    }

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1);
    const QByteArray boundary = boundaryOf(requests[0]);
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("content-length")).toLongLong(), requests[0].bodyLength);
    // The body is the file plus the other fields and the framing, so its length must exceed the
    // file's.
    EXPECT_GT(requests[0].bodyLength, size);
    EXPECT_TRUE(requests[0].body.contains("name=\"file_size\"\r\n\r\n2147483648\r\n"));
    EXPECT_TRUE(requests[0].tail.endsWith("last\r\n--" + boundary + "--\r\n"));
}

// The text has the fewest digits that read back as the same double, so 0.1 does not become
// 0.10000000000000001. A whole number still gets ".0", which the upload test relies on when it
// looks for a point.
TEST(UploadFormTest, TimeIsTheShortestRoundTripText)
{
    const std::pair<double, const char*> cases[] = {
        { 1765700000.0, "1765700000.0" },
        { 1765700000.25, "1765700000.25" },
        { 1765700000.123, "1765700000.123" },
        { 0.1, "0.1" },
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UploadForm::timeText(seconds), QString::fromLatin1(text));
    }
}

} // namespace
} // namespace zarvo
