/*
 * Proves that the client, the host and a separate node script can open each other's sealed
 * secrets. The client's VaultStore and the host process work on one data root, so they share its
 * keys and entry files. One test seals in the client and reads through the host, the other saves
 * through the host and reads in the client; node then opens the same envelopes with the secret key
 * taken from disk.
 */
#include "BundledLibOQS.h"
#include "HostProcess.h"
#include "TestSupport.h"
#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoVaultFormat/VaultStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// The texts node opens from the envelopes with the vault's secret key; the test fails when node does not answer.
QStringList openWithNode(const QString& root, const QList<std::pair<QString, VaultEnvelope>>& items)
{
    // The key file must already exist, so something has to be sealed under this root first. The
    // checks are EXPECT because ASSERT needs a function that returns void.
    QFile secretKey(root + QStringLiteral("/widgets/vault/kyber768_private.bin"));
    EXPECT_TRUE(secretKey.open(QIODevice::ReadOnly));
    QJsonArray list;
    // Each envelope travels with the widget id it was sealed for, which client.decrypt() asks for
    // as well.
    for (const auto& [widgetId, envelope] : items) {
        list.append(QJsonObject {
            { "widgetId", widgetId }, { "envelope", QJsonDocument::fromJson(envelope.toJson().toJson()).object() } });
    }
    const QJsonObject input { { "secretKey", QString::fromLatin1(secretKey.readAll().toHex()) }, { "items", list } };
    // The node on the PATH comes first, with /usr/bin/node as the fallback.
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QProcess process;
    process.start(node.isEmpty() ? QStringLiteral("/usr/bin/node") : node,
        { QStringLiteral(ZARVO_TESTS_DIR "/vault_host/open-envelope.mjs") });
    process.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QStringList texts;
    // Callers compare the whole list, so the texts must come back in the order of the items.
    for (const QJsonValue& text : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        texts << text.toString();
    return texts;
}

// The client is built from root and kem, and members are initialised in declaration order, so it
// has to stay last.
class HostInteropTest : public ::testing::Test
{
protected:
    QString root = processRoot() + QStringLiteral("/interop");
    LibOQSVaultKem kem { bundledLibOQS() };
    VaultStore client { root, kem, NormalizeMode::app };
};

} // namespace

TEST_F(HostInteropTest, theHostOpensWhatTheClientSealed)
{
    // The check mark takes three bytes in UTF-8, so a wrong text encoding in any of the three
    // programs would show.
    const QString password = QStringLiteral("from the client ✓");
    const auto envelope = client.encrypt(QStringLiteral("password-vault"), password);
    ASSERT_TRUE(envelope) << envelope.error().description().toStdString();
    // The envelope is stored as the client sealed it, so the host has to open the client's bytes
    // and not a secret of its own.
    ASSERT_TRUE(client.update(QStringLiteral("password-vault"), [&](QList<VaultEntry>& entries) {
        VaultEntry entry;
        entry.id = QStringLiteral("C1");
        entry.secret = *envelope;
        entry.createdAt = entry.updatedAt = 1000;
        entry.label = QStringLiteral("Client");
        entry.url = QStringLiteral("https://client.test/login");
        entry.username = QStringLiteral("carol");
        entry.source = QStringLiteral("zarvo-macos");
        entries << entry;
    }));

    const HostRun run = runHost(frame(with(request("ZARVO_GET_CREDENTIAL"), "entryId", "C1"))
            + frame(request("ZARVO_SHOULD_SAVE_CREDENTIAL",
                { { "url", "https://client.test" }, { "username", "Carol" }, { "password", password } })),
        hostEnvironment(root));
    ASSERT_EQ(run.replies.size(), 2);
    EXPECT_EQ(run.replies[0].value("result").toObject(),
        (QJsonObject { { "id", "C1" }, { "label", "Client" }, { "username", "carol" },
            { "url", "https://client.test/login" }, { "password", password } }));
    // The stored entry has "carol" and a /login path, the question "Carol" and the bare site. The
    // answer shows that neither difference makes it a new credential.
    EXPECT_EQ(run.replies[1].value("result").toObject().value("reason"), "already-saved");
    EXPECT_EQ(openWithNode(root, { { QStringLiteral("password-vault"), *envelope } }), QStringList { password });
}

TEST_F(HostInteropTest, theClientAndNodeOpenWhatTheHostSealed)
{
    // The first save names no widget and lands in password-vault. The second puts widgetId beside
    // the payload, not inside it, and lands in secure-notes.
    const HostRun run = runHost(frame(saveRequest("https://host.test", "dave", "sealed by the host"))
            + frame(with(request("ZARVO_SAVE_CREDENTIAL",
                             { { "url", "https://notes.test" }, { "username", "dave" }, { "password", "a note" } }),
                "widgetId", "secure-notes")),
        hostEnvironment(root));
    ASSERT_EQ(run.replies.size(), 2);
    ASSERT_EQ(run.replies[0].value("ok"), true) << run.replies[0].value("error").toString().toStdString();

    const QList<VaultEntry> passwords = client.entries(QStringLiteral("password-vault"));
    const QList<VaultEntry> notes = client.entries(QStringLiteral("secure-notes"));
    ASSERT_EQ(passwords.size(), 1);
    ASSERT_EQ(notes.size(), 1);
    // A failed decryption becomes an empty string, so it fails the comparison and is not
    // dereferenced.
    EXPECT_EQ(client.decrypt(QStringLiteral("password-vault"), passwords[0].secret).value_or(QString()),
        "sealed by the host");
    EXPECT_EQ(client.decrypt(QStringLiteral("secure-notes"), notes[0].secret).value_or(QString()), "a note");
    // One call with envelopes from both widgets, so node must open each under its own widget id
    // with the one secret key.
    EXPECT_EQ(openWithNode(root,
                  { { QStringLiteral("password-vault"), passwords[0].secret },
                      { QStringLiteral("secure-notes"), notes[0].secret } }),
        (QStringList { "sealed by the host", "a note" }));
}
