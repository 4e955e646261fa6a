#include "HostProcess.h"
#include "NodeScript.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace zarvo;

namespace {

const QString passwords = QStringLiteral("password-vault");
const QString notes = QStringLiteral("secure-notes");

QJsonObject envelopeJson(const VaultEnvelope& envelope)
{
    return QJsonDocument::fromJson(envelope.toJson().toJson()).object();
}

QStringList openWithNode(const QList<std::pair<QString, VaultEnvelope>>& items)
{
    const auto pair = WidgetVaultCrypto::ensureKeypair();
    EXPECT_TRUE(pair);
    QJsonArray list;
    for (const auto& [widgetId, envelope] : items)
        list.append(QJsonObject { { "widgetId", widgetId }, { "envelope", envelopeJson(envelope) } });
    const QJsonObject input { { "secretKey", QString::fromLatin1(pair->secretKey.toHex()) }, { "items", list } };
    QStringList texts;
    for (const QJsonValue& text :
        test::runNodeScript(QStringLiteral(ZARVO_TESTS_DIR "/vault_host/open-envelope.mjs"), QJsonDocument(input))
            .array())
        texts << text.toString();
    return texts;
}

QList<VaultEnvelope> sealWithNode(const QList<std::pair<QString, QString>>& items)
{
    const auto pair = WidgetVaultCrypto::ensureKeypair();
    EXPECT_TRUE(pair);
    QJsonArray list;
    for (const auto& [widgetId, plaintext] : items)
        list.append(QJsonObject { { "widgetId", widgetId }, { "plaintext", plaintext } });
    const QJsonObject input { { "publicKey", QString::fromLatin1(pair->publicKey.toHex()) }, { "items", list } };
    QList<VaultEnvelope> envelopes;
    for (const QJsonValue& value :
        test::runNodeScript(QStringLiteral(ZARVO_TESTS_DIR "/crypto/vault/seal-envelope.mjs"), QJsonDocument(input))
            .array())
        envelopes << VaultEnvelope::fromJson(value.toObject()).value_or(VaultEnvelope {});
    return envelopes;
}

VaultEntry entryWith(const QString& id, const VaultEnvelope& secret, const QString& label)
{
    VaultEntry entry;
    entry.id = id;
    entry.secret = secret;
    entry.createdAt = entry.updatedAt = 1000;
    entry.label = label;
    entry.url = QStringLiteral("https://client.test/login");
    entry.username = QStringLiteral("carol");
    return entry;
}

} // namespace

TEST(WidgetVaultCryptoTest, nodeAndTheClientOpenWhatTheClientSealed)
{
    const QList<std::pair<QString, QString>> secrets { { passwords, QStringLiteral("hunter2 ✓ 🔑") },
        { notes, QStringLiteral("a note\nover two lines") }, { passwords, QStringLiteral("x") } };
    QList<std::pair<QString, VaultEnvelope>> sealed;
    for (const auto& [widgetId, plaintext] : secrets) {
        const auto envelope = WidgetVaultCrypto::encrypt(widgetId, plaintext);
        ASSERT_TRUE(envelope) << envelope.error().description().toStdString();
        EXPECT_EQ(WidgetVaultCrypto::decrypt(widgetId, *envelope).value_or(QStringLiteral("<failed>")), plaintext);
        sealed.append({ widgetId, *envelope });
    }
    EXPECT_EQ(openWithNode(sealed), (QStringList { secrets[0].second, secrets[1].second, secrets[2].second }));
}

TEST(WidgetVaultCryptoTest, theClientOpensWhatNodeSealedOnlyUnderItsOwnWidgetId)
{
    const QList<VaultEnvelope> envelopes = sealWithNode({ { passwords, QStringLiteral("sealed by node ✓") } });
    ASSERT_EQ(envelopes.size(), 1);
    EXPECT_EQ(
        WidgetVaultCrypto::decrypt(passwords, envelopes[0]).value_or(QStringLiteral("<failed>")), "sealed by node ✓");
    // "password vault" shares the widget's folder but not its content key.
    for (const QString& otherId : { notes, QStringLiteral("password vault") }) {
        SCOPED_TRACE(otherId.toStdString());
        const auto opened = WidgetVaultCrypto::decrypt(otherId, envelopes[0]);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, VaultError::Code::authentication);
    }
}

TEST(WidgetVaultCryptoTest, anAlteredBase64FieldNeverOpens)
{
    const auto sealed = WidgetVaultCrypto::encrypt(passwords, QStringLiteral("hunter2"));
    ASSERT_TRUE(sealed) << sealed.error().description().toStdString();
    using Field = QString VaultEnvelope::*;
    const auto flipFirstByte = [](const QString& base64) {
        QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
        bytes[0] = char(bytes[0] ^ 0x01);
        return QString::fromLatin1(bytes.toBase64());
    };
    const auto dropLastByte = [](const QString& base64) {
        return QString::fromLatin1(QByteArray::fromBase64(base64.toLatin1()).chopped(1).toBase64());
    };
    const auto breakLine = [](const QString& base64) { return base64.left(8) + QLatin1Char('\n') + base64.mid(8); };
    struct Case
    {
        const char* name;
        Field field;
        std::function<QString(const QString&)> change;
        VaultError::Code expected;
    };
    const QList<Case> cases {
        { "kem ciphertext byte", &VaultEnvelope::kyberCiphertext, flipFirstByte, VaultError::Code::authentication },
        { "nonce byte", &VaultEnvelope::nonce, flipFirstByte, VaultError::Code::authentication },
        { "cipher text byte", &VaultEnvelope::cipherText, flipFirstByte, VaultError::Code::authentication },
        { "kem ciphertext short", &VaultEnvelope::kyberCiphertext, dropLastByte, VaultError::Code::malformedPayload },
        { "nonce short", &VaultEnvelope::nonce, dropLastByte, VaultError::Code::malformedPayload },
        { "kem ciphertext line break", &VaultEnvelope::kyberCiphertext, breakLine, VaultError::Code::malformedPayload },
        { "nonce line break", &VaultEnvelope::nonce, breakLine, VaultError::Code::malformedPayload },
        { "cipher text line break", &VaultEnvelope::cipherText, breakLine, VaultError::Code::malformedPayload },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultEnvelope altered = *sealed;
        altered.*c.field = c.change(altered.*c.field);
        const auto opened = WidgetVaultCrypto::decrypt(passwords, altered);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, c.expected);
    }
}

TEST(WidgetVaultCryptoTest, anEmptySecretIsRefusedWithAReason)
{
    const auto sealed = WidgetVaultCrypto::encrypt(passwords, QString());
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().code, VaultError::Code::emptySecret);
    EXPECT_EQ(sealed.error().description(), "An empty secret cannot be saved.");
}

TEST(WidgetVaultCryptoTest, theVaultHostOpensWhatTheClientSaved)
{
    const QString password = QStringLiteral("from the client ✓");
    const auto envelope = WidgetVaultCrypto::encrypt(passwords, password);
    ASSERT_TRUE(envelope) << envelope.error().description().toStdString();
    ASSERT_TRUE(WidgetVaultStorage::save(passwords, { entryWith(QStringLiteral("C1"), *envelope, "Client") }));

    const test::HostRun run
        = test::runHost(test::frame(test::with(test::request("ZARVO_GET_CREDENTIAL"), "entryId", "C1")),
            test::hostEnvironment(AppPaths::root()));
    ASSERT_EQ(run.replies.size(), 1) << run.errors.toStdString();
    EXPECT_EQ(run.replies[0].value("result").toObject().value("password"), password);
}

TEST(WidgetVaultCryptoTest, theClientOpensWhatTheVaultHostSaved)
{
    const test::HostRun run
        = test::runHost(test::frame(test::saveRequest("https://host.test", "dave", "sealed by the host")),
            test::hostEnvironment(AppPaths::root()));
    ASSERT_EQ(run.replies.size(), 1) << run.errors.toStdString();
    ASSERT_EQ(run.replies[0].value("ok"), true) << run.replies[0].value("error").toString().toStdString();

    const auto entries = WidgetVaultStorage::load(passwords);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(WidgetVaultCrypto::decrypt(passwords, entries->first().secret).value_or(QString()), "sealed by the host");
}
