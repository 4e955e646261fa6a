#include "ZarvoClient/Backend/Assistant/OssiaStore.h"
#include "NodeScript.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zarvo {
namespace {

QString folder()
{
    return AppPaths::widgets() + QStringLiteral("/ossia");
}

QByteArray fileBytes(const QString& name)
{
    return Files::readBytes(folder() + u'/' + name, 1 << 24).value_or(QByteArray());
}

QStringList errorLogTexts()
{
    Log::waitForPendingWrites();
    QStringList texts;
    for (const QString& line :
        QString::fromUtf8(Files::readBytes(AppPaths::errorLogFile(), 1 << 20).value_or(QByteArray())).split(u'\n')) {
        if (!line.isEmpty())
            texts << line.section(QStringLiteral(" - "), 1);
    }
    return texts;
}

OssiaConversation conversation(const QString& id, const QStringList& userTexts)
{
    OssiaConversation result { id, {} };
    for (const QString& text : userTexts)
        result.messages.append({ QStringLiteral("user"), text });
    return result;
}

QStringList ids(const QList<OssiaConversation>& conversations)
{
    QStringList result;
    for (const OssiaConversation& conversation : conversations)
        result << conversation.id;
    return result;
}

void writeRaw(const QString& name, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(Files::writeBytes(bytes, folder() + u'/' + name));
}

QByteArray sealed(const QByteArray& plaintext)
{
    return WidgetVaultCrypto::encrypt(QStringLiteral("ossia"), QString::fromUtf8(plaintext))->toJson().toJson();
}

TEST(OssiaStore, writtenFiles_areOwnerOnlyEnvelopesThatOpenElsewhere)
{
    QList<OssiaConversation> stored { conversation(QStringLiteral("cAAAAAAAA-AAA"), { u"Is my disk full? ✓"_qs }) };
    stored[0].messages.append({ QStringLiteral("assistant"), QStringLiteral("**No.**") });
    const OssiaPreferences preferences { QStringLiteral("work"), QStringLiteral("fast"), QStringLiteral("v1:abc") };
    OssiaStore::writeConversations(stored);
    OssiaStore::writePreferences(preferences);

    const std::optional<QList<OssiaConversation>> read = OssiaStore::readConversations();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->at(0).id, stored[0].id);
    ASSERT_EQ(read->at(0).messages.size(), 2);
    EXPECT_EQ(read->at(0).messages[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(read->at(0).messages[1].content, QStringLiteral("**No.**"));
    EXPECT_NE(read->at(0).messages[1].id, stored[0].messages[1].id);
    EXPECT_EQ(OssiaStore::readPreferences(), preferences);

    for (const QString& name : { u"conversations.json"_qs, u"prefs.json"_qs }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(test::fileMode(folder() + u'/' + name), 0600);
        const QByteArray bytes = fileBytes(name);
        EXPECT_FALSE(bytes.contains('\n'));
        EXPECT_FALSE(bytes.contains("disk") || bytes.contains("work"));
        EXPECT_EQ(QJsonDocument::fromJson(bytes).object().size(), 9);
    }

    const QByteArray secretKey
        = Files::readBytes(AppPaths::widgets() + QStringLiteral("/vault/kyber768_private.bin"), 4096)
              .value_or(QByteArray());
    const QJsonObject input {
        { "secretKey", QString::fromLatin1(secretKey.toHex()) },
        { "items",
            QJsonArray { QJsonObject { { "widgetId", "ossia" },
                { "envelope", QJsonDocument::fromJson(fileBytes(QStringLiteral("conversations.json"))).object() } } } }
    };
    const QJsonArray opened
        = test::runNodeScript(QStringLiteral(ZARVO_TESTS_DIR "/vault_host/open-envelope.mjs"), QJsonDocument(input))
              .array();
    EXPECT_EQ(opened.at(0).toString().toUtf8(), OssiaRecords::encodeConversations(stored));
    EXPECT_EQ(opened.at(0).toString(),
        uR"([{"id":"cAAAAAAAA-AAA","messages":[{"role":"user","content":"Is my disk full? ✓"},{"role":"assistant","content":"**No.**"}]}])"_qs);
}

TEST(OssiaStore, loadConversations_startsWithOneNewUnsavedConversation)
{
    const QRegularExpression idForm(QStringLiteral("^c[0-9A-F]{8}-[0-9A-F]{3}$"));
    for (const bool withEmptyIds : { false, true }) {
        SCOPED_TRACE(withEmptyIds ? "only empty ids" : "no file");
        if (withEmptyIds)
            OssiaStore::writeConversations({ conversation(QString(), { QStringLiteral("lost") }) });
        const QList<OssiaConversation> loaded = OssiaStore::loadConversations();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_TRUE(idForm.match(loaded[0].id).hasMatch()) << loaded[0].id.toStdString();
        EXPECT_TRUE(loaded[0].messages.isEmpty());
        EXPECT_EQ(QFile::exists(folder() + QStringLiteral("/conversations.json")), withEmptyIds);
    }
}

TEST(OssiaStore, saveConversations_keepsTheLastTwentyAndOnlyTheKeptEmptyOne)
{
    QList<OssiaConversation> many;
    for (int i = 0; i < 25; ++i)
        many.append(conversation(QStringLiteral("c%1").arg(i), { QStringLiteral("q") }));
    OssiaStore::saveConversations(many, QString());
    EXPECT_EQ(ids(OssiaStore::loadConversations()), ids(many.mid(5)));

    OssiaStore::saveConversations(
        { conversation(QStringLiteral("a"), { QStringLiteral("q") }), conversation(QStringLiteral("empty"), {}),
            conversation(QStringLiteral("kept"), {}) },
        QStringLiteral("kept"));
    EXPECT_EQ(ids(OssiaStore::loadConversations()), (QStringList { QStringLiteral("a"), QStringLiteral("kept") }));
}

TEST(OssiaStore, title_isTheFirstUserMessageOnOneLineCutAtSixtyCharacters)
{
    const QString accented = QStringLiteral("e\u0301");
    const struct
    {
        const char* name;
        QList<OssiaMessage> messages;
        QString title;
    } cases[] = {
        { "white space", { { "assistant", "Hi" }, { "user", "  \n\n two \t\n  words \n" }, { "user", "later" } },
            QStringLiteral("two words") },
        { "sixty", { { "user", QString(60, u'x') } }, QString(60, u'x') },
        { "sixty-one", { { "user", QString(61, u'x') } }, QString(57, u'x') + u'…' },
        { "combining marks count once", { { "user", accented.repeated(61) } }, accented.repeated(57) + u'…' },
        { "sixty combined", { { "user", accented.repeated(60) } }, accented.repeated(60) },
        { "only white space", { { "user", " \n\t " }, { "user", "second" } }, QStringLiteral("New conversation") },
        { "no user message", { { "assistant", "Hello" } }, QStringLiteral("New conversation") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((OssiaConversation { QStringLiteral("c1"), c.messages }).title(), c.title);
    }
}

TEST(OssiaStore, readPreferences_needsAllThreeKeys)
{
    writeRaw(QStringLiteral("prefs.json"), sealed(R"({"connectionID":"a","modelID":"b"})"));
    EXPECT_FALSE(OssiaStore::readPreferences().has_value());
    writeRaw(QStringLiteral("prefs.json"), sealed(R"({"connectionID":"a","modelID":"b","acceptedDisclosureKey":""})"));
    EXPECT_EQ(
        OssiaStore::readPreferences(), (OssiaPreferences { QStringLiteral("a"), QStringLiteral("b"), QString() }));
}

TEST(OssiaStore, aFailedWrite_logsOnceAndLeavesTheOldFile)
{
    OssiaStore::writeConversations({ conversation(QStringLiteral("old"), { QStringLiteral("q") }) });
    const QByteArray before = fileBytes(QStringLiteral("conversations.json"));
    ASSERT_FALSE(before.isEmpty());
    {
        // Room for a log line, not for a sealed file.
        const test::FilesCannotGrow full(1000);
        OssiaStore::writeConversations({ conversation(QStringLiteral("new"), { QStringLiteral("q") }) });
        Log::waitForPendingWrites();
    }
    EXPECT_EQ(fileBytes(QStringLiteral("conversations.json")), before);
    const QStringList lines = errorLogTexts();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OSSIA could not persist conversations.json: ")))
        << lines[0].toStdString();
}

TEST(OssiaStore, aFileThatDoesNotOpen_isMovedAsideNeverOverwritten)
{
    for (const QString& name : { u"conversations.json"_qs, u"prefs.json"_qs }) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder() + u'/' + name;
        writeRaw(name, "first damaged");
        if (name == u"prefs.json") {
            EXPECT_FALSE(OssiaStore::readPreferences().has_value());
            OssiaStore::writePreferences({});
        } else {
            EXPECT_EQ(OssiaStore::loadConversations()[0].messages.size(), 0);
            OssiaStore::saveConversations({ conversation(QStringLiteral("c1"), { QStringLiteral("q") }) }, QString());
        }
        writeRaw(name, sealed("[{\"id\":1}]"));
        if (name == u"prefs.json")
            OssiaStore::writePreferences({});
        else
            OssiaStore::writeConversations({});
        EXPECT_EQ(fileBytes(name + QStringLiteral(".unreadable")), "first damaged");
        EXPECT_FALSE(fileBytes(name + QStringLiteral(".unreadable.2")).isEmpty());
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".unreadable.3")));
    }
    EXPECT_EQ(OssiaStore::readPreferences(), OssiaPreferences {});
    EXPECT_EQ(OssiaStore::readConversations(), QList<OssiaConversation> {});
    const QStringList lines = errorLogTexts();
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral("OSSIA could not open conversations.json; kept it as ")));
}

} // namespace
} // namespace zarvo
