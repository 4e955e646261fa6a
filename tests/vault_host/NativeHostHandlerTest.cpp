#include "TestSupport.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostKEM.h"
#include "ZarvoVaultHost/Core/HostUrl.h"
#include "ZarvoVaultHost/Core/NativeHostHandler.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

class NativeHostHandlerTest : public ::testing::Test
{
protected:
    std::expected<QJsonValue, HostError> send(const QJsonObject& request) { return handler.handle(request); }

    QJsonObject ok(const QJsonObject& request)
    {
        const auto result = handler.handle(request);
        EXPECT_TRUE(result) << (result ? "" : result.error().description().toStdString());
        return result ? result->toObject() : QJsonObject();
    }

    QJsonObject save(const QString& url, const QString& username, const QString& password,
        const QString& widgetId = QStringLiteral("password-vault"))
    {
        return ok({ { "type", "ZARVO_SAVE_CREDENTIAL" }, { "widgetId", widgetId },
            { "payload", QJsonObject { { "url", url }, { "username", username }, { "password", password } } } });
    }

    QString fetch(const QString& id)
    {
        return ok({ { "type", "ZARVO_GET_CREDENTIAL" }, { "entryId", id } }).value("password").toString();
    }

    QStringList foundIds(const QString& pageUrl)
    {
        const auto result = handler.handle(
            { { "type", "ZARVO_FIND_CREDENTIALS" }, { "payload", QJsonObject { { "pageUrl", pageUrl } } } });
        QStringList ids;
        for (const QJsonValue& summary : result.value_or(QJsonValue()).toArray())
            ids << summary.toObject().value("id").toString();
        return ids;
    }

    QString root = test::processRoot() + QStringLiteral("/handler");
    HostKEM kem { { QStringLiteral(ZARVO_PQC_LIBRARY) } };
    VaultStore store { root, kem, NormalizeMode::host };
    QStringList changed;
    NativeHostHandler handler { store, [this](const QString& widgetId) { changed << widgetId; } };
};

} // namespace

TEST_F(NativeHostHandlerTest, dispatchByTypeOrActionForTheVaultsOwnWidgets)
{
    struct Case
    {
        const char* name;
        QJsonObject request;
        std::optional<QString> widgetId; // none: the request fails with `error`
        QString error;
    } cases[] = {
        { "type", { { "type", "ZARVO_STATUS" } }, "password-vault", {} },
        { "action without type", { { "action", "ZARVO_STATUS" } }, "password-vault", {} },
        { "type a number", { { "type", 3 }, { "action", "ZARVO_STATUS" } }, std::nullopt,
            "Unknown Zarvo native message: " },
        { "type in other case", { { "type", "zarvo_status" } }, std::nullopt,
            "Unknown Zarvo native message: zarvo_status" },
        { "widget of spaces", { { "type", "ZARVO_STATUS" }, { "widgetId", "   " } }, "password-vault", {} },
        { "widget with spaces around", { { "type", "ZARVO_STATUS" }, { "widgetId", " secure-notes\n" } },
            "secure-notes", {} },
        { "widget in the payload",
            { { "type", "ZARVO_STATUS" }, { "payload", QJsonObject { { "widgetId", "secure-notes" } } } },
            "secure-notes", {} },
        { "request widget wins",
            { { "type", "ZARVO_STATUS" }, { "widgetId", 5 },
                { "payload", QJsonObject { { "widgetId", "secure-notes" } } } },
            "password-vault", {} },
        { "the key folder", { { "type", "ZARVO_STATUS" }, { "widgetId", "vault" } }, std::nullopt,
            "Unknown Zarvo vault widget: vault" },
        { "the assistant's folder", { { "type", "ZARVO_STATUS" }, { "widgetId", "ossia" } }, std::nullopt,
            "Unknown Zarvo vault widget: ossia" },
        { "an id that maps to the vault's folder", { { "type", "ZARVO_STATUS" }, { "widgetId", "password vault" } },
            std::nullopt, "Unknown Zarvo vault widget: password vault" },
        { "a path", { { "type", "ZARVO_SAVE_CREDENTIAL" }, { "widgetId", "../../x" } }, std::nullopt,
            "Unknown Zarvo vault widget: ../../x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = send(c.request);
        ASSERT_EQ(result.has_value(), c.widgetId.has_value());
        if (c.widgetId) {
            EXPECT_EQ(result->toObject().value("widgetId").toString(), *c.widgetId);
            EXPECT_EQ(result->toObject().value("count"), 0);
        } else {
            EXPECT_EQ(result.error().code, HostError::Code::invalidMessage);
            EXPECT_EQ(result.error().description(), c.error);
        }
    }
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/widgets/ossia")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/widgets/vault/entries.json")));
}

TEST_F(NativeHostHandlerTest, searchFindsTheEntrysHostAndItsSubDomainsOnly)
{
    const QString example = save("https://example.com/login", "ann", "p1").value("entry")["id"].toString();
    const QString mail = save("https://mail.corp.io", "bob", "p2").value("entry")["id"].toString();
    // An entry without a web address is matched by its label.
    ASSERT_TRUE(store.update(QStringLiteral("password-vault"), [](QList<VaultEntry>& entries) {
        VaultEntry bank = entries.first();
        bank.id = QStringLiteral("BANK");
        bank.url.reset();
        bank.label = QStringLiteral("bank.test");
        VaultEntry nothing = bank;
        nothing.id = QStringLiteral("NONE");
        nothing.label.reset();
        nothing.title = QStringLiteral("only a title");
        entries << bank << nothing;
    }));
    const std::pair<const char*, QStringList> cases[] = {
        { "https://example.com/", { example } },
        { "https://WWW.Example.COM/x?y#z", { example } },
        { "https://login.example.com", { example } },
        { "example.com", { example } },
        { "https://notexample.com", {} },
        { "https://ample.com", {} },
        { "https://corp.io", {} }, // a parent host does not list its sub-domains' credentials
        { "https://a.mail.corp.io/", { mail } },
        { "https://a.mail.corp.io:8443/", {} }, // another port is another site
        { "http://example.com/", {} }, // never an https credential to a plain page
        { "https://evil.com\\@example.com/", {} },
        { "https://bank.test/account", { "BANK" } },
        { "", {} },
        { "https://only a title", {} },
    };
    for (const auto& [page, ids] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(foundIds(QString::fromUtf8(page)), ids);
    }
    // The page address may come from any of its keys, the request's last.
    EXPECT_EQ(ok({ { "type", "ZARVO_FIND_CREDENTIALS" }, { "pageUrl", "https://example.com" } }).isEmpty(), true);
    const auto fromRequest
        = handler.handle({ { "type", "ZARVO_FIND_CREDENTIALS" }, { "pageUrl", "https://example.com" } });
    ASSERT_TRUE(fromRequest);
    ASSERT_EQ(fromRequest->toArray().size(), 1);
    EXPECT_EQ(fromRequest->toArray()[0].toObject(),
        (QJsonObject { { "id", example }, { "label", "example.com" }, { "username", "ann" },
            { "url", "https://example.com/login" }, { "source", "chrome-extension" },
            { "createdAt", fromRequest->toArray()[0].toObject().value("createdAt") } }));
}

TEST_F(NativeHostHandlerTest, shouldSaveReasons)
{
    save("https://example.com", "Ann", "secret");
    // A credential sealed for another widget id does not open here: it counts as a changed password.
    const auto foreign = store.encrypt(QStringLiteral("secure-notes"), QStringLiteral("old"));
    ASSERT_TRUE(foreign);
    save("https://stale.test", "cy", "old");
    ASSERT_TRUE(store.update(QStringLiteral("password-vault"), [&](QList<VaultEntry>& entries) {
        for (VaultEntry& entry : entries) {
            if (entry.url == QStringLiteral("https://stale.test"))
                entry.secret = *foreign;
        }
    }));
    struct Case
    {
        const char* name;
        QJsonObject payload;
        bool prompt;
        QString reason;
        std::optional<bool> existing;
    } cases[] = {
        { "no url", { { "username", "Ann" }, { "password", "secret" } }, false, "missing-url-or-password",
            std::nullopt },
        { "no password", { { "url", "https://example.com" }, { "password", "" } }, false, "missing-url-or-password",
            std::nullopt },
        { "already saved, user in other case and spaces",
            { { "url", "https://www.example.com/x" }, { "email", "  ANN " }, { "password", "secret" } }, false,
            "already-saved", true },
        { "changed", { { "pageUrl", "https://example.com" }, { "login", "ann" }, { "password", "new" } }, true,
            "password-changed", true },
        { "sub-domain is another credential",
            { { "url", "https://a.example.com" }, { "username", "ann" }, { "password", "secret" } }, true,
            "new-credential", false },
        { "other user", { { "url", "https://example.com" }, { "username", "bea" }, { "password", "secret" } }, true,
            "new-credential", false },
        { "secret no longer opens", { { "url", "https://stale.test" }, { "username", "cy" }, { "password", "old" } },
            true, "password-changed", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = ok({ { "type", "ZARVO_SHOULD_SAVE_CREDENTIAL" }, { "payload", c.payload } });
        EXPECT_EQ(result.value("shouldPrompt").toBool(), c.prompt);
        EXPECT_EQ(result.value("reason").toString(), c.reason);
        EXPECT_EQ(result.contains("existing"), c.existing.has_value());
        if (c.existing) {
            EXPECT_EQ(result.value("existing").toBool(), *c.existing);
        }
        EXPECT_EQ(result.contains("entry"), c.reason == "password-changed");
        EXPECT_FALSE(result.value("entry").toObject().contains("secret"));
    }
}

TEST_F(NativeHostHandlerTest, saveAgainUpdatesInPlaceKeepingIdCreationAndPlace)
{
    const QJsonObject first = save("https://example.com/login", "ann", "one");
    save("https://other.test", "bob", "two");
    const QJsonObject again = save("https://EXAMPLE.com/other", " Ann ", "three");
    EXPECT_EQ(first.value("updated"), false);
    EXPECT_EQ(again.value("updated"), true);
    const QJsonObject before = first.value("entry").toObject();
    const QJsonObject after = again.value("entry").toObject();
    EXPECT_EQ(after.value("id"), before.value("id"));
    EXPECT_EQ(after.value("createdAt"), before.value("createdAt"));
    EXPECT_GE(after.value("updatedAt").toInteger(), before.value("updatedAt").toInteger());
    EXPECT_EQ(after.value("url"), "https://EXAMPLE.com/other");
    EXPECT_EQ(after.value("username"), "Ann");
    EXPECT_EQ(after.value("label"), "example.com");
    const QList<VaultEntry> entries = store.entries(QStringLiteral("password-vault"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].id, before.value("id").toString()); // older, so still second
    EXPECT_EQ(fetch(before.value("id").toString()), "three");
    EXPECT_EQ(changed, (QStringList { "password-vault", "password-vault", "password-vault" }));
}

TEST_F(NativeHostHandlerTest, saveLimitsAndDefaultLabels)
{
    const QString longHost = QStringLiteral("https://a-very-long-host-name.example.org/");
    struct Case
    {
        const char* name;
        QString url;
        QString username;
        QString password;
        QString label;
        QString storedUsername;
        QString storedPassword;
        QString storedUrl;
    } cases[] = {
        { "no user name: the host", "https://shop.test/cart?id=1", "", "pw", "shop.test", "", "pw",
            "https://shop.test/cart" },
        { "no host and no user", "?", "", "pw", "Saved password", "", "pw", "?" },
        { "no host: the user", "#", "someone", "pw", "someone", "someone", "pw", "#" },
        { "label at most 24", longHost, "u", "pw", "a-very-long-host-name.ex", "u", "pw",
            "https://a-very-long-host-name.example.org" },
        { "password cut to 512", "https://p.test", "u", QString(600, 'p'), "p.test", "u", QString(512, 'p'),
            "https://p.test" },
        { "user name cut to 80, then trimmed", "https://u.test", QString(79, 'n') + QStringLiteral("  tail"), "pw",
            "u.test", QString(79, 'n'), "pw", "https://u.test" },
        { "user info, query and fragment dropped", "https://me:pw@Host.Test:8080/a/b?q#f", "u", "pw", "host.test", "u",
            "pw", "https://Host.Test:8080/a/b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject entry = save(c.url, c.username, c.password).value("entry").toObject();
        EXPECT_EQ(entry.value("label").toString(), c.label);
        EXPECT_EQ(entry.value("username").toString(), c.storedUsername);
        EXPECT_EQ(entry.value("url").toString(), c.storedUrl);
        EXPECT_EQ(entry.value("source"), "chrome-extension");
        EXPECT_EQ(entry.value("id").toString().size(), 36);
        EXPECT_EQ(entry.value("id").toString(), entry.value("id").toString().toUpper());
        EXPECT_EQ(fetch(entry.value("id").toString()), c.storedPassword);
    }
}

TEST_F(NativeHostHandlerTest, failuresOfFetchAndSave)
{
    const auto missing = send({ { "type", "ZARVO_GET_CREDENTIAL" }, { "entryId", "nope" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(), "Credential not found in Zarvo vault.");
    for (const QJsonObject& payload : { QJsonObject { { "url", "https://x.test" } },
             QJsonObject { { "password", "p" } }, QJsonObject { { "url", "  " }, { "password", "p" } } }) {
        const auto refused = send({ { "type", "ZARVO_SAVE_CREDENTIAL" }, { "payload", payload } });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().description(), "URL and password are required.");
    }
    EXPECT_TRUE(changed.isEmpty());

    // A list that exists but does not decode is read as empty and never overwritten.
    const QString path = root + QStringLiteral("/widgets/password-vault/entries.json");
    const QByteArray damaged = "[{\"id\": 1}]";
    ASSERT_TRUE(Files::writeBytes(damaged, path));
    EXPECT_EQ(ok({ { "type", "ZARVO_STATUS" } }).value("count"), 0);
    const auto blocked = send({ { "type", "ZARVO_SAVE_CREDENTIAL" },
        { "payload", QJsonObject { { "url", "https://x.test" }, { "password", "p" } } } });
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().description().contains(path)) << blocked.error().description().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(NativeHostHandlerTest, damagedKeysFailWithACryptoTextAndStayAsTheyAre)
{
    save("https://example.com", "ann", "pw");
    const QString secretPath = root + QStringLiteral("/widgets/vault/kyber768_private.bin");
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    const QByteArray cut = secret.readAll().left(2399);
    secret.close();
    ASSERT_TRUE(Files::writeBytes(cut, secretPath));
    const auto refused = send({ { "type", "ZARVO_SAVE_CREDENTIAL" },
        { "payload", QJsonObject { { "url", "https://x.test" }, { "password", "p" } } } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, HostError::Code::crypto);
    EXPECT_TRUE(refused.error().description().contains("key files")) << refused.error().description().toStdString();
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), cut);
    EXPECT_EQ(ok({ { "type", "ZARVO_STATUS" } }).value("count"), 1);
}

// What a browser makes of a page address decides where a credential saved for https://example.com/login goes.
TEST(HostUrl, pageAddressesOfferedOrNot)
{
    const QString saved = QStringLiteral("https://example.com/login");
    const struct
    {
        const char* page;
        bool offered;
    } cases[] = {
        { "https://example.com", true },
        { "https://example.com:443/x", true },
        { "https://example.com:0443/", true },
        { "HTTPS://EXAMPLE.COM/", true },
        { "https://www.example.com/", true },
        { "https://login.example.com/", true },
        { "https://example.com./", true }, // one final dot names the same host
        { "https://user:pass@example.com/", true },
        { "https://evil.com@example.com/", true }, // the host follows the last "@"
        { "https:\\\\example.com\\login", true }, // backslashes are slashes in web addresses
        { "https:example.com", true },
        { "https://exa%6Dple.com/", true },
        { " \t https://exam\nple.com/ ", true },
        { "https://xn--exmple-cua.com/", false },
        { "https://exämple.com/", false },
        { "http://example.com/", false },
        { "https://example.com:8443/", false },
        { "https://example.com:443443/", false },
        { "https://evil.com\\@example.com/", false }, // browsers read the host as evil.com
        { "https://evil.com\\.example.com/", false },
        { "https://evil.com/example.com", false },
        { "https://evil.com?.example.com", false },
        { "https://evil.com#.example.com", false },
        { "https://example.com.evil.com/", false },
        { "https://notexample.com/", false },
        { "https://com/", false },
        { "https://example.com../", false },
        { "ftp://example.com/", false },
        { "javascript:alert(1)//example.com", false },
        { "https://exa mple.com/", false },
        { "https://[::1]/", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(HostUrl::offers(saved, QString::fromUtf8(c.page)), c.offered);
    }

    // International names and IPv4 spellings compare in the form a browser resolves.
    const struct
    {
        const char* saved;
        const char* page;
        bool offered;
    } pairs[] = {
        { "https://exämple.com", "https://xn--exmple-cua.com/", true },
        { "https://EXÄMPLE.com", "https://sub.exämple.com/", true },
        { "https://127.0.0.1", "https://0x7f.1/", true },
        { "https://127.0.0.1", "https://2130706433/", true },
        { "https://127.0.0.1", "https://0177.0.0.1/", true },
        { "https://0.0.1", "https://x.0.0.1/", false },
        { "https://1.2.3.4", "https://5.1.2.3.4/", false },
        { "https://[::1]:8443", "https://[0:0::1]:8443/", true },
        { "http://intranet.test", "http://intranet.test:80/", true },
        { "http://intranet.test", "https://intranet.test/", false },
        { "example.com", "https://example.com/", true }, // a bare host stands for https
        { "example.com", "http://example.com/", false },
        { "example.com:8443", "https://example.com:8443/", true },
        { "https://example.com", "example.com", true },
        { "https://evil.com\\@example.com", "https://evil.com/", true },
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(std::string(c.saved) + " on " + c.page);
        EXPECT_EQ(HostUrl::offers(QString::fromUtf8(c.saved), QString::fromUtf8(c.page)), c.offered);
    }
}

TEST(HostUrl, displayFormAndHostname)
{
    struct Case
    {
        const char* text;
        const char* display;
        const char* host;
    } cases[] = {
        { "", "", "" },
        { "  https://Example.COM/  ", "https://Example.COM", "example.com" },
        { "https://user:pw@www.Example.com:8443/a/b?q=1#frag", "https://www.Example.com:8443/a/b", "example.com" },
        { "HTTP://WWW.shop.test", "HTTP://WWW.shop.test", "shop.test" },
        { "example.com/login", "example.com/login", "example.com" },
        { "www.Example.com:80/x", "www.Example.com:80/x", "example.com" },
        { "chrome-extension://abc/page.html", "chrome-extension://abc/page.html", "chrome-extension" },
        { "https://[::1]:8080/x", "https://[::1]:8080/x", "[::1]" },
        { "not a url at all", "not a url at all", "not a url at all" },
        { "https://", "https://", "" },
        { "?", "?", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HostUrl::displayUrl(QString::fromUtf8(c.text)), QString::fromUtf8(c.display));
        EXPECT_EQ(HostUrl::hostname(QString::fromUtf8(c.text)), QString::fromUtf8(c.host));
    }
    EXPECT_EQ(HostUrl::displayUrl(QStringLiteral("https://x.test/") + QString(300, 'a')).size(), 180);
}
