#include "BundledLibOQS.h"
#include "TestSupport.h"
#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoVaultFormat/VaultCipher.h"
#include "ZarvoVaultFormat/VaultEntry.h"
#include "ZarvoVaultFormat/VaultKeyPair.h"
#include "ZarvoVaultFormat/VaultNormalize.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostKEM.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sys/stat.h>

using namespace zarvo;

namespace {

class VaultFormatTest : public ::testing::Test
{
protected:
    QString root = test::processRoot() + QStringLiteral("/vault-root");
    LibOQSVaultKem kem { test::bundledLibOQS() };
    VaultStore store { root, kem, NormalizeMode::app };
};

VaultEntry entry(const QString& id, qint64 createdAt, std::optional<QString> label, std::optional<QString> title = {})
{
    VaultEntry made;
    made.id = id;
    made.createdAt = createdAt;
    made.updatedAt = createdAt + 1;
    made.label = std::move(label);
    made.title = std::move(title);
    made.secret.kyberCiphertext = QStringLiteral("AA==");
    return made;
}

} // namespace

TEST_F(VaultFormatTest, openingLooksOnlyAtTheThreeBase64FieldsAndTheirSizes)
{
    const auto sealed = store.encrypt(QStringLiteral("password-vault"), QStringLiteral("hunter2"));
    ASSERT_TRUE(sealed) << sealed.error().description().toStdString();
    using Change = std::function<void(VaultEnvelope&)>;
    const auto base64Of = [](int bytes) { return QString::fromLatin1(QByteArray(bytes, 'x').toBase64()); };
    const auto empty = store.encrypt(QStringLiteral("password-vault"), QString());
    ASSERT_TRUE(empty);
    struct Case
    {
        const char* name;
        Change change;
        QString widgetId;
        std::optional<VaultError::Code> failure;
    } cases[] = {
        { "as sealed", [](VaultEnvelope&) {}, "password-vault", std::nullopt },
        { "other labels",
            [](VaultEnvelope& e) {
                e.version = 7, e.alg = "x", e.kem = "y", e.kdf = "", e.aead = "z", e.fingerprint = "0";
            },
            "password-vault", std::nullopt },
        { "nonce of 11 bytes", [&](VaultEnvelope& e) { e.nonce = base64Of(11); }, "password-vault",
            VaultError::Code::malformedPayload },
        { "nonce of 13 bytes", [&](VaultEnvelope& e) { e.nonce = base64Of(13); }, "password-vault",
            VaultError::Code::malformedPayload },
        { "ciphertext of 1087 bytes", [&](VaultEnvelope& e) { e.kyberCiphertext = base64Of(1087); }, "password-vault",
            VaultError::Code::malformedPayload },
        { "line break in Base64", [](VaultEnvelope& e) { e.kyberCiphertext.insert(76, QLatin1Char('\n')); },
            "password-vault", VaultError::Code::malformedPayload },
        { "URL-safe Base64",
            [](VaultEnvelope& e) { e.nonce = e.nonce.replace('+', '-').replace('/', '_').left(15) + '-'; },
            "password-vault", VaultError::Code::malformedPayload },
        { "padding missing", [](VaultEnvelope& e) { e.kyberCiphertext.chop(1); }, "password-vault",
            VaultError::Code::malformedPayload },
        { "tag only (an empty text)", [&](VaultEnvelope& e) { e = *empty; }, "password-vault",
            VaultError::Code::malformedPayload },
        { "altered cipher byte",
            [](VaultEnvelope& e) {
                QByteArray bytes = QByteArray::fromBase64(e.cipherText.toLatin1());
                bytes[0] = static_cast<char>(bytes[0] ^ 1);
                e.cipherText = QString::fromLatin1(bytes.toBase64());
            },
            "password-vault", VaultError::Code::authentication },
        { "other widget", [](VaultEnvelope&) {}, "secure-notes", VaultError::Code::authentication },
        { "same folder, other id", [](VaultEnvelope&) {}, "password vault", VaultError::Code::authentication },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultEnvelope envelope = *sealed;
        c.change(envelope);
        const auto opened = store.decrypt(c.widgetId, envelope);
        if (c.failure) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().code, *c.failure);
        } else {
            ASSERT_TRUE(opened) << opened.error().description().toStdString();
            EXPECT_EQ(*opened, QStringLiteral("hunter2"));
        }
    }
    EXPECT_EQ(
        (VaultError { VaultError::Code::malformedPayload, {} }.description()), "Encrypted payload is incomplete.");
}

TEST_F(VaultFormatTest, sealingTheSameTextTwiceSharesOnlyTheFingerprint)
{
    const QString text = QStringLiteral("pässwörd 🔑");
    const auto first = store.encrypt(QStringLiteral("password-vault"), text);
    const auto second = store.encrypt(QStringLiteral("password-vault"), text);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fingerprint,
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
    EXPECT_EQ(first->fingerprint, second->fingerprint);
    EXPECT_NE(first->kyberCiphertext, second->kyberCiphertext);
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_EQ(first->kyberCiphertext.size(), 1452);
    EXPECT_TRUE(first->kyberCiphertext.endsWith(QLatin1Char('=')));
    EXPECT_EQ(first->nonce.size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(first->cipherText.toLatin1()).size(), text.toUtf8().size() + 16);
    EXPECT_EQ(first->kem, "Kyber768");
    EXPECT_EQ(store.decrypt(QStringLiteral("password-vault"), *second).value_or(QString()), text);
}

TEST(VaultEntryFile, writesTheExactBytesBothProgramsShare)
{
    VaultEntry full = entry(QStringLiteral("E1"), 5, QStringLiteral("a/b"), QStringLiteral("T"));
    full.username = QStringLiteral("u");
    full.url = QStringLiteral("https://x.test/");
    full.notes = QStringLiteral("n\"q");
    full.source = QStringLiteral("s");
    full.secret = { 1, "A", "K", "D", "G", "QQ==", "Tg==", "Qw==", "f" };
    VaultEntry bare = entry(QStringLiteral("E2"), 3, std::nullopt, QStringLiteral("t"));
    bare.secret = full.secret;
    EXPECT_EQ(encodeEntries({ full, bare }), QByteArray(R"([
  {
    "createdAt" : 5,
    "id" : "E1",
    "label" : "a\/b",
    "notes" : "n\"q",
    "secret" : {
      "aead" : "G",
      "alg" : "A",
      "cipherText" : "Qw==",
      "fingerprint" : "f",
      "kdf" : "D",
      "kem" : "K",
      "kyberCiphertext" : "QQ==",
      "nonce" : "Tg==",
      "version" : 1
    },
    "source" : "s",
    "title" : "T",
    "updatedAt" : 6,
    "url" : "https:\/\/x.test\/",
    "username" : "u"
  },
  {
    "createdAt" : 3,
    "id" : "E2",
    "secret" : {
      "aead" : "G",
      "alg" : "A",
      "cipherText" : "Qw==",
      "fingerprint" : "f",
      "kdf" : "D",
      "kem" : "K",
      "kyberCiphertext" : "QQ==",
      "nonce" : "Tg==",
      "version" : 1
    },
    "title" : "t",
    "updatedAt" : 4
  }
])"));
    EXPECT_EQ(decodeEntries(encodeEntries({ full, bare })), (QList<VaultEntry> { full, bare }));
    EXPECT_EQ(encodeEntries({}), "[]");
}

TEST(VaultEntryFile, oneBadElementSpoilsTheWholeList)
{
    const QByteArray good = encodeEntries({ entry(QStringLiteral("E1"), 1, QStringLiteral("l")) });
    struct Case
    {
        const char* name;
        QByteArray text;
        bool decodes;
    } cases[] = {
        { "good", good, true },
        { "null optional texts", QByteArray(good).replace("\"label\" : \"l\"", "\"label\" : \"l\", \"url\" : null"),
            true },
        { "label is a number", QByteArray(good).replace("\"label\" : \"l\"", "\"label\" : 3"), false },
        { "secret missing", "[{\"id\":\"x\",\"createdAt\":1,\"updatedAt\":1,\"label\":\"l\"}]", false },
        { "envelope key missing", QByteArray(good).replace("\"fingerprint\" : \"\",", ""), false },
        { "createdAt is a fraction", QByteArray(good).replace("\"createdAt\" : 1", "\"createdAt\" : 1.5"), false },
        { "an object, not a list", "{}", false },
        { "not JSON", "[", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeEntries(c.text).has_value(), c.decodes);
    }
}

TEST(VaultNormalize, eachProgramCleansItsOwnWay)
{
    struct Case
    {
        const char* name;
        VaultEntry input;
        std::optional<VaultEntry> host; // none: dropped
        std::optional<VaultEntry> app;
    };
    const auto with = [](VaultEntry e, const std::function<void(VaultEntry&)>& change) {
        change(e);
        return e;
    };
    const VaultEntry plain = entry(QStringLiteral("id"), 10, QStringLiteral("Label"));
    const QString emoji = QStringLiteral("👩‍👩‍👧");
    const Case cases[] = {
        { "empty id", with(plain, [](VaultEntry& e) { e.id.clear(); }), std::nullopt, std::nullopt },
        { "blank id kept", with(plain, [](VaultEntry& e) { e.id = "  "; }),
            with(plain, [](VaultEntry& e) { e.id = "  "; }), with(plain, [](VaultEntry& e) { e.id = "  "; }) },
        { "label of spaces", with(plain, [](VaultEntry& e) { e.label = "   "; }), std::nullopt, std::nullopt },
        { "label only a line break", with(plain, [](VaultEntry& e) { e.label = "\n"; }), std::nullopt,
            with(plain, [](VaultEntry& e) { e.label = "\n"; }) },
        { "tab, line break and word", with(plain, [](VaultEntry& e) { e.label = "\t\nword"; }),
            with(plain, [](VaultEntry& e) { e.label = "word"; }),
            with(plain, [](VaultEntry& e) { e.label = "\nword"; }) },
        { "label of 30", with(plain, [](VaultEntry& e) { e.label = QString(30, 'a'); }),
            with(plain, [](VaultEntry& e) { e.label = QString(24, 'a'); }),
            with(plain, [](VaultEntry& e) { e.label = QString(24, 'a'); }) },
        { "emoji counts once", with(plain, [&](VaultEntry& e) { e.label = emoji.repeated(30); }),
            with(plain, [&](VaultEntry& e) { e.label = emoji.repeated(24); }),
            with(plain, [&](VaultEntry& e) { e.label = emoji.repeated(24); }) },
        { "title of 41", with(plain, [](VaultEntry& e) { e.title = QString(41, 't'); }),
            with(plain, [](VaultEntry& e) { e.title = QString(40, 't'); }),
            with(plain, [](VaultEntry& e) { e.title = QString(40, 't'); }) },
        { "username of three spaces", with(plain, [](VaultEntry& e) { e.username = "   "; }), plain,
            with(plain, [](VaultEntry& e) { e.username = "   "; }) },
        { "empty texts become absent", with(plain, [](VaultEntry& e) { e.username = e.url = e.notes = e.source = ""; }),
            plain, plain },
        { "long texts cut",
            with(plain,
                [](VaultEntry& e) {
                    e.username = QString(170, 'u'), e.url = QString(600, 'w'), e.notes = QString(2100, 'n'),
                    e.source = QString(90, 's');
                }),
            with(plain,
                [](VaultEntry& e) {
                    e.username = QString(160, 'u'), e.url = QString(512, 'w'), e.notes = QString(2000, 'n'),
                    e.source = QString(80, 's');
                }),
            with(plain,
                [](VaultEntry& e) {
                    e.username = QString(160, 'u'), e.url = QString(512, 'w'), e.notes = QString(2000, 'n'),
                    e.source = QString(80, 's');
                }) },
        { "updatedAt 0", with(plain, [](VaultEntry& e) { e.updatedAt = 0; }),
            with(plain, [](VaultEntry& e) { e.updatedAt = 10; }),
            with(plain, [](VaultEntry& e) { e.updatedAt = 10; }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expect
            = [](const std::optional<VaultEntry>& e) { return e ? QList<VaultEntry> { *e } : QList<VaultEntry> {}; };
        EXPECT_EQ(normalize({ c.input }, NormalizeMode::host), expect(c.host));
        EXPECT_EQ(normalize({ c.input }, NormalizeMode::app), expect(c.app));
    }
}

TEST(VaultNormalize, sortsNewestFirstKeepingTheOrderOfEqualTimes)
{
    const QList<VaultEntry> input { entry("a", 5, "a"), entry("b", 9, "b"), entry("c", 5, "c"), entry("d", 7, "d") };
    QStringList order;
    for (const VaultEntry& e : normalize(input, NormalizeMode::host))
        order << e.id;
    EXPECT_EQ(order, (QStringList { "b", "d", "a", "c" }));
}

TEST(VaultStorePaths, widgetFolderNames)
{
    const std::pair<const char*, const char*> cases[] = { { "password-vault", "password-vault" },
        { "password vault", "password-vault" }, { "/password vault/", "password-vault" }, { "", "password-vault" },
        { "./..//", "password-vault" }, { "secure-notes", "secure-notes" }, { "a - b", "a---b" }, { "ossia", "ossia" },
        { "vault", "vault" }, { "Ünïcode Name", "n-code-Name" } };
    for (const auto& [id, folder] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(VaultStore::widgetFolderName(QString::fromUtf8(id)), QString::fromLatin1(folder));
    }
}

// The client's and the host's bindings fail alike, so the person reads the same words from either.
TEST_F(VaultFormatTest, bothBindingsRefuseWrongSizedInputWithTheVaultsOwnWords)
{
    HostKEM hostKem { { QStringLiteral(ZARVO_PQC_LIBRARY) } };
    const auto pair = kem.keypair();
    ASSERT_TRUE(pair) << pair.error().description().toStdString();
    for (VaultKem* binding : std::initializer_list<VaultKem*> { &kem, &hostKem }) {
        SCOPED_TRACE(binding == &kem ? "client" : "host");
        const auto sealed = binding->encapsulate(pair->publicKey.left(100));
        ASSERT_FALSE(sealed);
        EXPECT_EQ(sealed.error().code, VaultKemError::Code::encapsulateFailed);
        EXPECT_EQ(sealed.error().description(), QStringLiteral("Unable to encrypt the password-vault secret."));
        const auto opened = binding->decapsulate(QByteArray(10, 'c'), pair->secretKey);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, VaultKemError::Code::decapsulateFailed);
        EXPECT_EQ(opened.error().description(), QStringLiteral("Unable to decrypt the password-vault secret."));
    }

    HostKEM missing { { test::processRoot() + QStringLiteral("/no-such-library.so") } };
    const auto unavailable = missing.keypair();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().code, VaultKemError::Code::unavailable);
    EXPECT_FALSE(unavailable.error().description().isEmpty());
    EXPECT_EQ(unavailable.error().description(), unavailable.error().detail);
}

TEST_F(VaultFormatTest, keyFilesAreMadeOnceRepairedFromTheSecretKeyAndOtherwiseLeftAlone)
{
    // A sound pair to build the damaged states from, and a second one for a mismatch.
    const auto pair = kem.keypair();
    const auto other = kem.keypair();
    ASSERT_TRUE(pair && other);
    struct Case
    {
        const char* name;
        std::optional<QByteArray> publicFile; // none: absent
        std::optional<QByteArray> secretFile; // none: absent; "<dir>": a folder in its place, unreadable
        bool succeeds;
        std::optional<QByteArray> publicAfter; // expected bytes afterwards; none: unchanged
    } cases[] = {
        { "both absent", std::nullopt, std::nullopt, true, std::nullopt },
        { "sound pair", pair->publicKey, pair->secretKey, true, std::nullopt },
        { "public missing", std::nullopt, pair->secretKey, true, pair->publicKey },
        { "public of the wrong size", QByteArray(100, 'p'), pair->secretKey, true, pair->publicKey },
        { "secret of 2399 bytes", pair->publicKey, pair->secretKey.left(2399), false, std::nullopt },
        { "secret missing", pair->publicKey, std::nullopt, false, std::nullopt },
        { "pair mismatch", other->publicKey, pair->secretKey, false, std::nullopt },
        { "secret altered", pair->publicKey, QByteArray(pair->secretKey).replace(1200, 1, "?"), false, std::nullopt },
        { "secret unreadable", pair->publicKey, QByteArray("<dir>"), false, std::nullopt },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::processRoot() + QStringLiteral("/keys-%1").arg(index++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString publicPath = folder + QStringLiteral("/kyber768_public.bin");
        const QString secretPath = folder + QStringLiteral("/kyber768_private.bin");
        if (c.publicFile)
            Files::writeBytes(*c.publicFile, publicPath);
        if (c.secretFile == QByteArray("<dir>"))
            ASSERT_TRUE(QDir().mkdir(secretPath));
        else if (c.secretFile)
            Files::writeBytes(*c.secretFile, secretPath);

        const auto result = VaultKeyPair::ensure(folder, kem);
        ASSERT_EQ(result.has_value(), c.succeeds) << (result ? "" : result.error().description().toStdString());
        if (!c.succeeds) {
            EXPECT_EQ(result.error().code, VaultError::Code::keyFiles);
            EXPECT_TRUE(result.error().description().contains(QStringLiteral("left as they are")));
        }
        if (c.publicFile || c.publicAfter) {
            EXPECT_EQ(test::fileContents(publicPath, "<unreadable>"),
                c.publicAfter.value_or(c.publicFile.value_or(QByteArray())));
        } else if (!c.succeeds) {
            EXPECT_FALSE(QFileInfo::exists(publicPath));
        }
        if (c.secretFile && c.secretFile != QByteArray("<dir>")) {
            EXPECT_EQ(test::fileContents(secretPath, "<unreadable>"), *c.secretFile);
        } else if (!c.secretFile && !c.succeeds) {
            EXPECT_FALSE(QFileInfo::exists(secretPath));
        }
        if (c.succeeds) {
            EXPECT_EQ(test::fileContents(publicPath, "<unreadable>"), result->publicKey);
            EXPECT_EQ(test::fileContents(secretPath, "<unreadable>"), result->secretKey);
            // Files the pair's owner wrote are owner-only from the start.
            if (!c.secretFile) {
                EXPECT_EQ(test::fileMode(secretPath), 0600u);
            }
            if (!c.publicFile || c.publicAfter) {
                EXPECT_EQ(test::fileMode(publicPath), 0600u);
            }
            // The pair works: what is sealed to the public key opens with the secret key.
            const auto sealed = VaultCipher::seal(kem, result->publicKey, "w", "text");
            ASSERT_TRUE(sealed);
            EXPECT_EQ(VaultCipher::open(kem, result->secretKey, "w", *sealed).value_or(QString()), "text");
        }
    }
}

TEST_F(VaultFormatTest, aListThatDoesNotDecodeIsNeverOverwritten)
{
    const QString folder = *store.widgetDirectory(QStringLiteral("password-vault"));
    const QString path = folder + QStringLiteral("/entries.json");
    const QByteArray damaged = "[{\"id\": \"kept\", \"label\": \"half a file";
    Files::writeBytes(damaged, path);
    EXPECT_TRUE(store.entries(QStringLiteral("password-vault")).isEmpty());
    const auto written = store.update(QStringLiteral("password-vault"),
        [](QList<VaultEntry>& entries) { entries.append(entry(QStringLiteral("new"), 1, QStringLiteral("new"))); });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, VaultError::Code::unreadableList);
    EXPECT_TRUE(written.error().description().contains(path));
    EXPECT_EQ(test::fileContents(path, "<unreadable>"), damaged);
}

TEST_F(VaultFormatTest, updateWritesTheNormalisedListOwnerOnly)
{
    const auto written = store.update(QStringLiteral("secure-notes"), [](QList<VaultEntry>& entries) {
        entries = { entry("old", 1, "old"), entry("", 2, "dropped"), entry("new", 3, "new") };
    });
    ASSERT_TRUE(written);
    const QString path = root + QStringLiteral("/widgets/secure-notes/entries.json");
    EXPECT_EQ(
        test::fileContents(path, "<unreadable>"), encodeEntries({ entry("new", 3, "new"), entry("old", 1, "old") }));
    EXPECT_EQ(test::fileMode(path), 0600u);
    EXPECT_EQ(test::fileMode(root + QStringLiteral("/widgets/secure-notes")), 0700u);
    EXPECT_EQ(store.entries(QStringLiteral("secure-notes")), *written);
}
