/*
 * Checks the host's native-messaging protocol from outside, byte by byte: how it cuts its input
 * into frames, what it replies to malformed or oversized ones, how it exits, and which callers it
 * serves. Most tests give runHost() a whole input and compare the decoded replies; two start the
 * process themselves, to look at the raw output or to replace standard output. A status request
 * often follows a bad message, to show that the host is still in step with its input.
 */
#include "HostProcess.h"
#include "TestSupport.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoVaultFormat/VaultEntry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// Replies are compared with this as whole objects, so an extra member in a refusal would fail the
// test too.
QJsonObject failure(const QString& text)
{
    return { { "ok", false }, { "error", text } };
}

// The count of 0 holds only for a data root without entries, so tests that compare with this need
// one.
const QJsonObject statusResult { { "ok", true }, { "running", true }, { "transport", "native" },
    { "host", "com.zarvo.password_vault" }, { "widgetId", "password-vault" }, { "count", 0 } };

// A request of exactly `size` JSON bytes that the handler answers with a status.
QByteArray paddedStatus(qsizetype size)
{
    // The head is 30 bytes and the closing quote and brace are 2, so size must be at least 32. For
    // 1048576 the padding is 1048544 bytes.
    const QByteArray head = R"({"type":"ZARVO_STATUS","pad":")";
    return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
}

} // namespace

TEST(HostFraming, bytesInRepliesAndExitStatusOut)
{
    const QByteArray status = R"({"type":"ZARVO_STATUS"})";
    // The first status case below writes its prefix by hand, 17000000, which is 23 in
    // little-endian order, so that one frame does not depend on lengthBytes().
    ASSERT_EQ(status.size(), 23);
    const QJsonObject statusReply { { "ok", true }, { "result", statusResult } };
    struct Case
    {
        const char* name;
        QByteArray input;
        // A refused length uses up only its own four bytes. After 0 the next frame is therefore
        // read normally, but after 1048577 the two bytes of "{}" are taken as the start of another
        // length and the input ends before it is whole, hence two failures.
        QList<QJsonObject> replies;
    } cases[] = {
        { "empty input", {}, {} },
        { "23-byte status", QByteArray::fromHex("17000000") + status, { statusReply } },
        { "zero length, then the next four bytes are a length", lengthBytes(0) + frame(status),
            { failure("Invalid native message size."), statusReply } },
        { "largest request", frame(paddedStatus(1048576)), { statusReply } },
        { "one byte over, its body taken for the next length", lengthBytes(1048577) + "{}",
            { failure("Invalid native message size."), failure("Incomplete native message.") } },
        { "a list", frame("[]"), { failure("Native message must be a JSON object.") } },
        { "an empty object", frame("{}"), { failure("Unknown Zarvo native message: ") } },
        { "three length bytes then the end", QByteArray::fromHex("170000"), { failure("Incomplete native message.") } },
        { "body cut short", lengthBytes(10) + "{}", { failure("Incomplete native message.") } },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A data root per case keeps the expected count at 0.
        const HostRun run
            = runHost(c.input, hostEnvironment(processRoot() + QStringLiteral("/framing-%1").arg(index++)));
        EXPECT_EQ(run.replies, c.replies);
        // Every byte on standard output has to belong to a frame; stray text there would break the
        // protocol for the browser.
        EXPECT_TRUE(run.rest.isEmpty());
        EXPECT_TRUE(run.exitedNormally);
        // Malformed input is answered in a reply and is no reason for a failing exit code or a
        // line on standard error.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, QByteArray());
    }
}

TEST(HostFraming, aBareValueGetsTheParsersText)
{
    // The frame lengths are right here and only the bodies are unusable, so the status request
    // behind each one must still be served.
    for (const QByteArray& body : { QByteArray("5"), QByteArray("\"text\""), QByteArray("{\"type\":") }) {
        SCOPED_TRACE(body.toStdString());
        const HostRun run = runHost(frame(body) + frame(R"({"type":"ZARVO_STATUS"})"), hostEnvironment(processRoot()));
        ASSERT_EQ(run.replies.size(), 2);
        EXPECT_EQ(run.replies[0].value("ok"), false);
        // Only the beginning is compared, because the rest is the JSON parser's own wording.
        EXPECT_TRUE(run.replies[0].value("error").toString().startsWith("Native message is not valid JSON: "))
            << run.replies[0].value("error").toString().toStdString();
        EXPECT_EQ(run.replies[1].value("ok"), true);
    }
}

TEST(HostFraming, theReplyIsFramedWithItsOwnLength)
{
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(processRoot()));
    process.start(hostProgram(), { allowedCaller() });
    process.write(frame(R"({"type":"ZARVO_STATUS"})"));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput();
    ASSERT_GT(output.size(), 4);
    // Read without replies(), so the prefix itself is tested. Taking the length from the whole
    // output also proves that there is just one frame with nothing after it.
    EXPECT_EQ(output.left(4), lengthBytes(static_cast<quint32>(output.size() - 4)));
    EXPECT_EQ(QJsonDocument::fromJson(output.mid(4)).object().value("result").toObject(), statusResult);
}

TEST(HostFraming, aSearchReplyOverTheLimitBecomesAFailureReply)
{
    // 1,500 summaries of some 700 bytes each: well over the 1 MiB a reply may have.
    QList<VaultEntry> entries;
    for (int i = 0; i < 1500; ++i) {
        VaultEntry entry;
        entry.id = QStringLiteral("E%1").arg(i);
        entry.createdAt = entry.updatedAt = i + 1;
        entry.label = QStringLiteral("example");
        // The URL has 500 characters and the user name 150, so 1,500 entries give 975,000 bytes.
        // The ids, labels and JSON keys must add about 50 bytes each to pass 1,048,576; shortening
        // these strings could bring the reply under the limit.
        entry.url = QStringLiteral("https://example.com/") + QString(480, QLatin1Char('p'));
        entry.username = QString(150, QLatin1Char('u'));
        entries << entry;
    }
    const QString root = processRoot() + QStringLiteral("/large");
    // Written straight to the entries file with no secret in any entry, so this test needs neither
    // keys nor a library.
    ASSERT_TRUE(
        Files::writeBytes(encodeEntries(entries), root + QStringLiteral("/widgets/password-vault/entries.json")));
    const QJsonObject search = request("ZARVO_FIND_CREDENTIALS", { { "pageUrl", "https://example.com" } });
    const HostRun run = runHost(frame(search) + frame(R"({"type":"ZARVO_STATUS"})"), hostEnvironment(root));
    ASSERT_EQ(run.replies.size(), 2);
    EXPECT_EQ(run.replies[0], failure("Native message is too large."));
    // The count shows that the entries were read, so the refusal came from the size of the reply,
    // and that the host went on afterwards.
    EXPECT_EQ(run.replies[1].value("result").toObject().value("count"), 1500);
}

TEST(HostFraming, outputClosedEarlyEndsWithOneLineOnStandardError)
{
    // The host's output is a pipe whose reading end is already gone, as when the browser went away.
    int output[2];
    // Close-on-exec keeps both pipe ends out of the host except for the copy that dup2() makes, as
    // dup2() does not pass the flag on.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ::close(output[0]);
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(processRoot()));
    // Runs in the child between fork and exec, once QProcess has set up its own channels, so this
    // replaces the pipe QProcess gave it. Only async-signal-safe calls belong here.
    process.setChildProcessModifier([writeEnd = output[1]] { ::dup2(writeEnd, STDOUT_FILENO); });
    process.start(hostProgram(), { allowedCaller() });
    ::close(output[1]);
    ASSERT_TRUE(process.waitForStarted(30000));
    // Two requests, so that a host that carried on after the failed write could show it by a
    // second line.
    process.write(frame(R"({"type":"ZARVO_STATUS"})") + frame(R"({"type":"ZARVO_STATUS"})"));
    ASSERT_TRUE(process.waitForFinished(60000));
    // A process ended by SIGPIPE would count as a crash here, so the host has to get the failed
    // write back as an error.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    EXPECT_TRUE(errors.startsWith("Zarvo native host write failed: ")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Broken pipe")) << errors.toStdString();
    EXPECT_EQ(errors.count('\n'), 1);
    EXPECT_TRUE(errors.endsWith('\n'));
}

TEST(HostFraming, onlyCallersTheManifestsAdmitAreServed)
{
    const QString root = processRoot() + QStringLiteral("/callers");
    QProcessEnvironment environment = hostEnvironment(root);
    const QString config = root + QStringLiteral("/config");
    // Makes the host look for browser manifests in this test's directory and not in the user's
    // own.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const auto manifest = [&](const char* browser, const QString& path, const QString& origin) {
        const QJsonObject object { { "name", "com.zarvo.password_vault" }, { "path", path }, { "type", "stdio" },
            { "allowed_origins", QJsonArray { origin } } };
        return Files::writeBytes(QJsonDocument(object).toJson(),
            config + u'/' + QLatin1String(browser)
                + QStringLiteral("/NativeMessagingHosts/com.zarvo.password_vault.json"));
    };
    // Two manifests, each admitting one origin, but only the first names this host as its program.
    // The origin in the second must therefore be refused, although a manifest lists it.
    ASSERT_TRUE(manifest("chromium", hostProgram(), QStringLiteral("chrome-extension://unpackedtestextension/")));
    ASSERT_TRUE(
        manifest("google-chrome", QStringLiteral("/usr/bin/env"), QStringLiteral("chrome-extension://elsewhere/")));

    const QString refusal
        = QStringLiteral("This vault host answers only the Zarvo Password Vault extension, not \"%1\". "
                         "Install the extension from the Widgets page of Zarvo Client.");
    const struct
    {
        const char* name;
        // The origin is the program's first argument, as a browser passes it. An empty list stands
        // for a start without one, and a missing final slash is enough to be refused.
        QStringList arguments;
        QString refused; // empty: served
    } cases[] = {
        { "the vault's extension", { allowedCaller() }, {} },
        { "the second shipped extension", { QStringLiteral("chrome-extension://ojcnpagbfelmhdkiojcnpagbfelmhdki/") },
            {} },
        { "an extension this program's manifest admits",
            { QStringLiteral("chrome-extension://unpackedtestextension/") }, {} },
        { "an extension admitted only for another program", { QStringLiteral("chrome-extension://elsewhere/") },
            refusal.arg("chrome-extension://elsewhere/") },
        { "another extension", { QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/") },
            refusal.arg("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/") },
        { "the origin without its slash", { QStringLiteral("chrome-extension://kdhmbleofapgnjcikdhmbleofapgnjci") },
            refusal.arg("chrome-extension://kdhmbleofapgnjcikdhmbleofapgnjci") },
        { "no caller", {}, refusal.arg("an unnamed caller") },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = root + QStringLiteral("/data-%1").arg(index++);
        environment.insert(QStringLiteral("ZARVO_VPN_DATA"), data);
        const HostRun run = runHost(frame(R"({"type":"ZARVO_STATUS"})"), environment, hostProgram(), c.arguments);
        ASSERT_EQ(run.replies.size(), 1);
        if (c.refused.isEmpty()) {
            EXPECT_EQ(run.replies[0], (QJsonObject { { "ok", true }, { "result", statusResult } }));
            EXPECT_EQ(run.exitCode, 0);
        } else {
            EXPECT_EQ(run.replies[0], failure(c.refused));
            EXPECT_EQ(run.exitCode, 1);
            // The refusal has to come before the host creates anything in its data root, which is
            // why each case has a new one.
            EXPECT_FALSE(QFileInfo::exists(data));
        }
    }
}
