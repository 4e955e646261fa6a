#include "ZarvoClient/Accounts/Accounts.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(Files::writeBytes(bytes, path));
}

QByteArray line(const char* email, const char* company, const char* device, bool active)
{
    return AccountRecord { .email = email,
        .companyName = company,
        .deviceID = device,
        .wsURL = QString("wss://h/ws/") + device,
        .active = active,
        .revoked = std::nullopt,
        .gateways = std::nullopt }
               .toJsonLine()
        + '\n';
}

QList<AccountRecord> stored()
{
    std::lock_guard guard(Accounts::lock());
    return Accounts::readLocked();
}

QStringList activeFlags()
{
    QStringList flags;
    for (const AccountRecord& record : stored())
        flags.append(record.email + (record.active ? "*" : ""));
    return flags;
}

class AccountsTest : public ::testing::Test
{
protected:
    void SetUp() override { AppPaths::bootstrap(); }
};

} // namespace

TEST_F(AccountsTest, noFile_lookupsAnswerNoneAndChangesCreateNothing)
{
    EXPECT_FALSE(Accounts::active());
    EXPECT_FALSE(Accounts::find("a@x", "acme"));
    EXPECT_FALSE(Accounts::setActive("a@x", "acme", ""));
    EXPECT_FALSE(Accounts::remove("a@x", "acme"));
    EXPECT_FALSE(Accounts::setGateways({ "g" }, "a@x", "acme"));
    EXPECT_FALSE(Accounts::setRevoked(true, "a@x", "acme"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::accountsFile()));
}

TEST_F(AccountsTest, save_firstAccount_writesExactLine)
{
    const auto record
        = Accounts::save("ann@acme.com", "acme", "D1", "wss://acme.tavex/api/v1/client/ws/D1", QStringList({ "eu-1" }));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->active);
    EXPECT_FALSE(record->revoked);
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()),
        R"({"email":"ann@acme.com","active":true,"gateways":["eu-1"],"company_name":"acme",)"
        R"("device_id":"D1","ws_url":"wss:\/\/acme.tavex\/api\/v1\/client\/ws\/D1"})"
        "\n");
}

TEST_F(AccountsTest, read_skipsBlankAndBrokenLines_whichAreGoneAfterNextSave)
{
    writeFile(AppPaths::accountsFile(),
        line("a@x", "acme", "D1", true) + "\n   \t \n"
            + R"({"email":"b@x","active":false,"company_name":"acme","device_id":"D2"})"
              "\n"
            + "  " + line("c@x", "acme", "D3", false));
    EXPECT_EQ(activeFlags(), QStringList({ "a@x*", "c@x" }));

    ASSERT_TRUE(Accounts::save("c@x", "acme", "D3", "wss://h/ws/D3", std::nullopt));
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()),
        line("a@x", "acme", "D1", false) + line("c@x", "acme", "D3", true));
}

TEST_F(AccountsTest, save_trimsSpacesAndMatchesExactly)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", true));

    const auto updated = Accounts::save(" a@x\t", "acme ", "D9", " wss://h/ws/D9 ", std::nullopt);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->email, "a@x");
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().deviceID, "D9");

    ASSERT_TRUE(Accounts::save("A@x", "acme", "D2", "wss://h/ws/D2", std::nullopt));
    EXPECT_EQ(activeFlags(), QStringList({ "a@x", "A@x*" }));
}

TEST_F(AccountsTest, save_existingAccount_keepsPositionGatewaysAndRevokedFlag)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", false) + line("b@x", "acme", "D2", true));
    ASSERT_TRUE(Accounts::setGateways({ "eu", "us" }, "a@x", "acme"));
    ASSERT_TRUE(Accounts::setRevoked(true, "a@x", "acme"));

    const auto saved = Accounts::save("a@x", "acme", "D1", "wss://moved/ws/D1", std::nullopt);
    ASSERT_TRUE(saved);
    const QList<AccountRecord> records = stored();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].email, "a@x");
    EXPECT_TRUE(records[0].active);
    EXPECT_FALSE(records[1].active);
    EXPECT_EQ(records[0].wsURL, "wss://moved/ws/D1");
    EXPECT_EQ(records[0].gateways, QStringList({ "eu", "us" }));
    // Only the server restores VPN access; a new socket address does not.
    EXPECT_EQ(records[0].revoked, true);
    EXPECT_EQ(*saved, records[0]);

    ASSERT_TRUE(Accounts::save("a@x", "acme", "D1", "wss://moved/ws/D1", QStringList()));
    EXPECT_EQ(stored()[0].gateways, QStringList());
}

TEST_F(AccountsTest, save_newAccount_appendedActiveOthersCleared)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", true));
    ASSERT_TRUE(Accounts::save("b@x", "beta", "D2", "wss://h/ws/D2", std::nullopt));
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()),
        line("a@x", "acme", "D1", false) + line("b@x", "beta", "D2", true));
}

TEST_F(AccountsTest, save_unsafeNames_areRefusedAndNothingIsWritten)
{
    struct Case
    {
        QString email;
        QString company;
        QString device;
        AccountsError::Code error;
    } cases[] = {
        { "a@x", "..", "D1", AccountsError::Code::unsafeCompanyName },
        { "a@x", " . ", "D1", AccountsError::Code::unsafeCompanyName },
        { "a@x", "", "D1", AccountsError::Code::unsafeCompanyName },
        { "a@x", "acme/../../etc", "D1", AccountsError::Code::unsafeCompanyName },
        { "../../x", "acme", "D1", AccountsError::Code::unsafeEmail },
        { "   ", "acme", "D1", AccountsError::Code::unsafeEmail },
        { QString("a") + QChar(u'\0') + "b", "acme", "D1", AccountsError::Code::unsafeEmail },
        { "a@x", "acme", "../D1", AccountsError::Code::unsafeDeviceID },
        { "a@x", "acme", "..", AccountsError::Code::unsafeDeviceID },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.email + " | " + c.company + " | " + c.device).toStdString());
        const auto saved = Accounts::save(c.email, c.company, c.device, "wss://h/ws", std::nullopt);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, c.error);
    }
    EXPECT_FALSE(QFileInfo::exists(AppPaths::accountsFile()));
}

TEST_F(AccountsTest, unreadableStore_isLeftAloneByChanges)
{
    // Larger than any account file: treated as unreadable, so no change may overwrite it.
    const QByteArray huge = line("a@x", "acme", "D1", true) + QByteArray(5 * 1024 * 1024, ' ');
    writeFile(AppPaths::accountsFile(), huge);

    const auto saved = Accounts::save("b@x", "acme", "D2", "wss://h/ws/D2", std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, AccountsError::Code::unreadableStore);
    EXPECT_FALSE(Accounts::setRevoked(true, "a@x", "acme"));
    EXPECT_FALSE(Accounts::remove("a@x", "acme"));
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()), huge);
}

TEST_F(AccountsTest, save_storeCannotBeWritten_failsInsteadOfReportingSuccess)
{
    // A plain file where the folder should be: nothing can be created below it.
    ASSERT_TRUE(QDir(AppPaths::cnf()).removeRecursively());
    writeFile(AppPaths::cnf(), "not a folder");

    const auto saved = Accounts::save("a@x", "acme", "D1", "wss://h/ws/D1", std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, AccountsError::Code::unwritableStore);
}

TEST_F(AccountsTest, changes_storeCannotBeWritten_failAndKeepTheAccountWithItsFiles)
{
    // More accounts than fit Qt's write buffer, so the failed write shows before the file is committed.
    QByteArray others;
    for (int i = 0; i < 200; ++i)
        others += line(qPrintable(QString("user%1@x").arg(i)), "acme", "ee-01", false);
    writeFile(
        AppPaths::accountsFile(), line("a@x", "acme", "ab-12", true) + line("b@x", "acme", "cd-34", false) + others);
    const QString key = AppPaths::auth() + "/acme/a@x/mldsa_secret.key";
    const QString profile = AppPaths::config() + "/acme/a@x/ab-12.ovpn";
    for (const QString& path : { key, profile })
        writeFile(path, "x");
    const QByteArray before = test::fileContents(AppPaths::accountsFile());
    QSignalSpy removals(&Accounts::changes(), &AccountChanges::accountRemoved);
    QSignalSpy activations(&Accounts::changes(), &AccountChanges::activeAccountChanged);

    QList<std::expected<void, AccountsError>> results;
    {
        const zarvo::test::FilesCannotGrow full;
        results << Accounts::remove("a@x", "acme") << Accounts::setActive("b@x", "acme", "")
                << Accounts::setRevoked(true, "a@x", "acme") << Accounts::setGateways({ "gw" }, "a@x", "acme");
    }

    for (const auto& result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, AccountsError::Code::unwritableStore);
    }
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()), before);
    for (const QString& kept : { key, profile }) {
        SCOPED_TRACE(kept.toStdString());
        EXPECT_TRUE(QFileInfo::exists(kept));
    }
    EXPECT_EQ(removals.count(), 0);
    EXPECT_EQ(activations.count(), 0);
}

TEST_F(AccountsTest, active_noFlaggedRecord_answersFirstLine)
{
    writeFile(AppPaths::accountsFile(),
        line("a@x", "acme", "D1", false) + line("b@x", "acme", "D2", false) + line("c@x", "acme", "D3", false));
    ASSERT_TRUE(Accounts::active());
    EXPECT_EQ(Accounts::active()->email, "a@x");
}

TEST_F(AccountsTest, setActive_tellsOnlyWhenTheActiveAccountChanges)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", true) + line("b@x", "acme", "D2", false));
    QSignalSpy activations(&Accounts::changes(), &AccountChanges::activeAccountChanged);

    EXPECT_TRUE(Accounts::setActive("a@x", "acme", "D1"));
    EXPECT_EQ(activations.count(), 0);

    const auto unmatched = Accounts::setActive("b@x", "acme", "other-device");
    ASSERT_FALSE(unmatched);
    EXPECT_EQ(unmatched.error().code, AccountsError::Code::noSuchAccount);
    EXPECT_EQ(activeFlags(), QStringList({ "a@x*", "b@x" }));

    EXPECT_TRUE(Accounts::setActive("b@x", "acme", ""));
    EXPECT_EQ(activeFlags(), QStringList({ "a@x", "b@x*" }));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(AccountsTest, save_tellsWhenItMakesAnotherAccountActive)
{
    QSignalSpy activations(&Accounts::changes(), &AccountChanges::activeAccountChanged);
    struct Case
    {
        const char* what;
        const char* email;
        const char* device;
        int told;
    } cases[] = {
        { "first account", "a@x", "D1", 1 },
        { "same account and device again", "a@x", "D1", 0 },
        { "same account, new device", "a@x", "D2", 1 },
        { "another account", "b@x", "D3", 1 },
        { "back to the first", "a@x", "D2", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations.clear();
        ASSERT_TRUE(Accounts::save(c.email, "acme", c.device, "wss://h/ws", std::nullopt));
        EXPECT_EQ(activations.count(), c.told);
    }
}

TEST_F(AccountsTest, remove_onlyFlaggedAccount_firstRemainingTakesOver)
{
    writeFile(AppPaths::accountsFile(),
        line("a@x", "acme", "D1", false) + line("b@x", "acme", "D2", true) + line("c@x", "acme", "D3", false));
    EXPECT_TRUE(Accounts::remove("b@x", "acme"));
    EXPECT_EQ(activeFlags(), QStringList({ "a@x*", "c@x" }));

    EXPECT_TRUE(Accounts::remove("a@x", "acme"));
    EXPECT_TRUE(Accounts::remove("c@x", "acme"));
    EXPECT_TRUE(QFileInfo::exists(AppPaths::accountsFile()));
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()), QByteArray());
}

TEST_F(AccountsTest, remove_deletesTheAccountsFilesAndNothingElse)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "ab-12", true) + line("b@x", "acme", "cd-34", false));
    const QString profile = AppPaths::config() + "/acme/a@x/ab-12.ovpn";
    const QString otherProfile = AppPaths::config() + "/acme/b@x/cd-34.ovpn";
    const QString key = AppPaths::auth() + "/acme/a@x/mldsa_private.key";
    const QString image = AppPaths::tavexQr() + "/acme/a@x/ab-12.png";
    for (const QString& path : { profile, otherProfile, key, image })
        writeFile(path, "x");
    QSignalSpy removals(&Accounts::changes(), &AccountChanges::accountRemoved);

    EXPECT_TRUE(Accounts::remove("a@x", "acme"));

    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals[0], (QVariantList { "a@x", "acme", QStringList { "ab-12" } }));
    for (const QString& gone :
        { AppPaths::config() + "/acme/a@x", AppPaths::auth() + "/acme/a@x", AppPaths::tavexQr() + "/acme/a@x" }) {
        SCOPED_TRACE(gone.toStdString());
        EXPECT_FALSE(QFileInfo::exists(gone));
    }
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_TRUE(QFileInfo::exists(otherProfile));
}

TEST_F(AccountsTest, remove_handEditedUnsafeNames_deletesNothingOutsideItsFolders)
{
    const QString victim = AppPaths::root() + "/victim.txt";
    writeFile(victim, "keep");
    writeFile(AppPaths::config() + "/kept.txt", "keep");
    writeFile(AppPaths::accountsFile(), line("..", "..", "D1", true));

    EXPECT_TRUE(Accounts::remove("..", ".."));
    EXPECT_EQ(test::fileContents(victim), "keep");
    EXPECT_EQ(test::fileContents(AppPaths::config() + "/kept.txt"), "keep");
    EXPECT_TRUE(QFileInfo(AppPaths::auth()).isDir());
}

TEST_F(AccountsTest, remove_accountFoldersAreLinks_onlyTheLinksGo)
{
    const QString outside = AppPaths::root() + "/../elsewhere";
    writeFile(outside + "/precious.ovpn", "keep");
    for (const QString& base : { AppPaths::config(), AppPaths::auth() }) {
        ASSERT_TRUE(QDir().mkpath(base + "/acme"));
        ASSERT_TRUE(QFile::link(outside, base + "/acme/a@x"));
    }
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", true));

    EXPECT_TRUE(Accounts::remove("a@x", "acme"));
    EXPECT_FALSE(QFileInfo(AppPaths::config() + "/acme/a@x").isSymLink());
    EXPECT_FALSE(QFileInfo(AppPaths::auth() + "/acme/a@x").isSymLink());
    EXPECT_EQ(test::fileContents(outside + "/precious.ovpn"), "keep");
}

TEST_F(AccountsTest, setGatewaysAndRevoked_changeFirstMatchOnly)
{
    writeFile(AppPaths::accountsFile(), line("a@x", "acme", "D1", true) + line("a@x", "acme", "D2", false));
    EXPECT_TRUE(Accounts::setRevoked(false, "a@x", "acme"));
    EXPECT_TRUE(Accounts::setGateways({ "g/1" }, "a@x", "acme"));
    EXPECT_EQ(test::fileContents(AppPaths::accountsFile()),
        R"({"email":"a@x","active":true,"revoked":false,"gateways":["g\/1"],"company_name":"acme",)"
        R"("device_id":"D1","ws_url":"wss:\/\/h\/ws\/D1"})"
        "\n" + line("a@x", "acme", "D2", false));
    EXPECT_FALSE(Accounts::setRevoked(true, "a@x", "ACME"));
}

TEST_F(AccountsTest, fileLocations)
{
    AccountRecord record { .email = "a@x",
        .companyName = "acme",
        .deviceID = "D1",
        .wsURL = "w",
        .active = true,
        .revoked = {},
        .gateways = {} };
    EXPECT_EQ(Accounts::ovpnURL(record), AppPaths::config() + "/acme/a@x/D1.ovpn");
    EXPECT_EQ(Accounts::totpQRURL(record), AppPaths::root() + "/qr/tessarivane/acme/a@x/D1.png");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::config() + "/acme"));

    record.companyName = "..";
    EXPECT_EQ(Accounts::ovpnURL(record), QString());
    EXPECT_EQ(Accounts::totpQRURL(record), QString());
}

TEST_F(AccountsTest, concurrentChanges_loseNoAccount)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                const QString email = QString("u%1-%2@x").arg(t).arg(i);
                ASSERT_TRUE(Accounts::save(email, "acme", "D", "wss://h/ws", std::nullopt));
                ASSERT_TRUE(Accounts::setRevoked(true, email, "acme"));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const QList<AccountRecord> records = stored();
    EXPECT_EQ(records.size(), 80);
    EXPECT_TRUE(
        std::all_of(records.cbegin(), records.cend(), [](const AccountRecord& r) { return r.revoked == true; }));
    EXPECT_EQ(std::count_if(records.cbegin(), records.cend(), [](const AccountRecord& r) { return r.active; }), 1);
}
