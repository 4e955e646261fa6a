/*
 * Checks how a widget's vault entries are kept on disk as an entries.json under the widgets
 * folder, one folder per widget id. The tests save lists through WidgetVaultStorage, then read
 * back the file, its mode and the loaded list, so both the disk format and the API's answers are
 * pinned. The helper supplies entries with a fixed secret, and each test varies only the fields it
 * is about. All paths start at AppPaths::widgets(), and several tests use the same password-vault
 * folder.
 */
#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zarvo;

namespace {

// The secret is the same for every entry, so the saved bytes depend only on the arguments and what
// a test sets afterwards. Title stays unset, which leaves the label as the only text to show.
VaultEntry entry(const QString& id, qint64 createdAt, std::optional<QString> label)
{
    VaultEntry made;
    made.id = id;
    made.createdAt = createdAt;
    made.label = std::move(label);
    made.secret.kyberCiphertext = QStringLiteral("S0VN");
    made.secret.nonce = QStringLiteral("Tk9OQ0U=");
    made.secret.cipherText = QStringLiteral("Q0lQSEVS");
    made.secret.fingerprint = QStringLiteral("0123456789abcdef");
    return made;
}

} // namespace

TEST(WidgetVaultStorageTest, writesTheEntryFileByteForByte)
{
    VaultEntry login = entry(QStringLiteral("B2"), 1700000000000, QStringLiteral("  Mail\t"));
    login.username = QStringLiteral("ann@example.org");
    login.url = QStringLiteral("https://mail.example.org/login");
    login.notes = QString();
    login.source = QStringLiteral("zarvo-macos");
    VaultEntry note = entry(QStringLiteral("A1"), 1600000000000, std::nullopt);
    note.title = QStringLiteral("Wi-Fi \"home\"");
    note.updatedAt = 1600000000500;

    const auto written = WidgetVaultStorage::save(QStringLiteral("password-vault"), { note, login });
    ASSERT_TRUE(written) << written.error().description().toStdString();
    const QString path = AppPaths::widgets() + QStringLiteral("/password-vault/entries.json");
    EXPECT_EQ(test::fileContents(path, "<unreadable>"),
        test::fileContents(QStringLiteral(ZARVO_TESTS_DIR "/crypto/vault/golden-entries.json"), "<unreadable>"));
    // Only the owner may read or write the file.
    EXPECT_EQ(test::fileMode(path), 0600u);
    // Compared with what save returned rather than with the input, since the login's label goes in
    // with surrounding blanks.
    EXPECT_EQ(WidgetVaultStorage::load(QStringLiteral("password-vault")), written);
}

TEST(WidgetVaultStorageTest, mapsWidgetIdsToFolders)
{
    struct Case
    {
        QString widgetId;
        QString folder; // empty: refused
    };
    // The expected folders fit one rule: a run of unsuitable characters becomes one dash, then
    // dashes at the ends go. "notes/../../x" gives "notes-x", while "a -b" keeps its own dash
    // beside the replaced space. An id with nothing left falls back to password-vault, and
    // "/vault." is refused because it reduces to "vault".
    const QList<Case> cases {
        { "password-vault", "password-vault" },
        { "secure-notes", "secure-notes" },
        { "./..//", "password-vault" },
        { "-My Notes-", "My-Notes" },
        { "a -b", "a--b" },
        { "notes/../../x", "notes-x" },
        { "café✓", "caf" },
        { "vault", "" },
        { "/vault.", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widgetId.toStdString());
        const auto directory = WidgetVaultStorage::widgetDirectory(c.widgetId);
        if (c.folder.isEmpty()) {
            EXPECT_FALSE(directory);
            EXPECT_FALSE(WidgetVaultStorage::save(c.widgetId, { entry("x", 1, QStringLiteral("x")) }));
            EXPECT_FALSE(QFileInfo::exists(AppPaths::widgets() + QStringLiteral("/vault/entries.json")));
            continue;
        }
        ASSERT_TRUE(directory);
        EXPECT_EQ(*directory, AppPaths::widgets() + QLatin1Char('/') + c.folder);
        // Nothing was saved in this branch, so asking for the directory must itself leave the
        // folder there, open to its owner alone.
        EXPECT_EQ(test::fileMode(*directory), 0700u);
    }
}

TEST(WidgetVaultStorageTest, cutsTextsAtWholeCharacters)
{
    const QString family = QStringLiteral("👩‍👩‍👧");
    const QString accented = QStringLiteral("e\u0301");
    struct Case
    {
        const char* name;
        QString label;
        QString expected;
    };
    // The limit is 24 characters as a reader sees them, not UTF-16 units: one family is 8 units
    // but counts once. In the mixed case 2 letters + 1 family + 21 accented letters make 24.
    // Trimming stops at a line break.
    const QList<Case> cases {
        { "emoji sequences", family.repeated(30), family.repeated(24) },
        { "combining marks", accented.repeated(25), accented.repeated(24) },
        { "mixed", QStringLiteral("ab") + family + accented.repeated(30),
            QStringLiteral("ab") + family + accented.repeated(21) },
        { "spaces and tabs trimmed, line break kept", QStringLiteral("\t\nword "), QStringLiteral("\nword") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<VaultEntry> normalised = WidgetVaultStorage::normalize({ entry("x", 1, c.label) });
        ASSERT_EQ(normalised.size(), 1);
        EXPECT_EQ(normalised[0].label, c.expected);
    }
    // A label of blanks trims to nothing and there is no title, so the entry is dropped.
    EXPECT_TRUE(WidgetVaultStorage::normalize({ entry("x", 1, QStringLiteral("   ")) }).isEmpty());
}

TEST(WidgetVaultStorageTest, aListThatDoesNotDecodeIsReportedAndNeverOverwritten)
{
    const QString path = AppPaths::widgets() + QStringLiteral("/password-vault/entries.json");
    ASSERT_TRUE(WidgetVaultStorage::save(QStringLiteral("password-vault"), { entry("a", 1, QStringLiteral("a")) }));
    // Still valid JSON, but the time is now a string. The creation time of 1 matters: with a
    // longer number the pattern would match only its first digit and break the syntax instead.
    const QByteArray broken
        = test::fileContents(path, "<unreadable>").replace("\"createdAt\" : 1", "\"createdAt\" : \"1\"");
    ASSERT_TRUE(QFile::remove(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    const auto loaded = WidgetVaultStorage::load(QStringLiteral("password-vault"));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, VaultError::Code::unreadableList);
    // Even an empty list is refused, so save has to look at the existing file before replacing it.
    EXPECT_FALSE(WidgetVaultStorage::save(QStringLiteral("password-vault"), {}));
    EXPECT_FALSE(WidgetVaultStorage::update(
        QStringLiteral("password-vault"), [](QList<VaultEntry>& entries) { entries << entry("b", 2, "b"); }));
    EXPECT_EQ(test::fileContents(path, "<unreadable>"), broken);
}

TEST(WidgetVaultStorageTest, clearDeletesOnlyTheEntryFile)
{
    ASSERT_TRUE(WidgetVaultStorage::save(QStringLiteral("secure-notes"), { entry("a", 1, QStringLiteral("a")) }));
    WidgetVaultStorage::clear(QStringLiteral("secure-notes"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::widgets() + QStringLiteral("/secure-notes/entries.json")));
    EXPECT_TRUE(QFileInfo(AppPaths::widgets() + QStringLiteral("/secure-notes")).isDir());
    // A missing file loads as an empty list, unlike one that does not decode, which is an error.
    EXPECT_EQ(WidgetVaultStorage::load(QStringLiteral("secure-notes")), QList<VaultEntry>());
}
