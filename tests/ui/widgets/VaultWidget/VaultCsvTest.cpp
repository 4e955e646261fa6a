#include "ZarvoClient/UI/Features/Vault/VaultCsv.h"

#include <gtest/gtest.h>

using namespace zarvo;
using namespace zarvo::VaultCsv;

TEST(VaultCsvTest, parsesQuotedCellsWithoutTouchingTheirText)
{
    struct Case
    {
        QString line;
        QStringList cells;
    };
    const QList<Case> cases {
        { "", { "" } },
        { "a,b,,", { "a", "b", "", "" } },
        { "\"a,b\",c", { "a,b", "c" } },
        { "\"x\"\"y\"", { "x\"y" } },
        { "\" pw \", q ", { " pw ", " q " } },
        { "\"two\nlines\",z", { "two\nlines", "z" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(parseLine(c.line), c.cells);
    }
}

TEST(VaultCsvTest, splitsRowsOnlyAtLineBreaksOutsideQuotes)
{
    struct Case
    {
        const char* name;
        QString text;
        QList<QStringList> rows;
    };
    const QList<Case> cases {
        { "line feeds", "a,b\nc,d\n", { { "a", "b" }, { "c", "d" } } },
        { "carriage return and line feed", "a,b\r\nc,d\r\n", { { "a", "b" }, { "c", "d" } } },
        { "every break character", QStringLiteral("a\vb\fc\u0085d\u2028e\u2029f\rg"),
            { { "a" }, { "b" }, { "c" }, { "d" }, { "e" }, { "f" }, { "g" } } },
        { "break inside quotes", "\"x\r\ny\",z\nw", { { "x\r\ny", "z" }, { "w" } } },
        { "doubled quote keeps the cell open", "\"a\"\"\nb\"\nc", { { "a\"\nb" }, { "c" } } },
        { "blank rows left out", "a\n , \t\n\nb", { { "a" }, { "b" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRows(c.text), c.rows);
    }
}

TEST(VaultCsvTest, findsColumnsByTheirNamesInPriorityOrder)
{
    struct Case
    {
        QString header;
        std::optional<qsizetype> label, username, website;
        qsizetype password;
    };
    const QList<Case> cases {
        { "name,url,username,password", 0, 2, 1, 3 },
        { "Login_URI, LOGIN_USERNAME ,Login_Password", 0, 1, 0, 2 },
        { "name,x,title,password", 2, std::nullopt, std::nullopt, 3 },
        { "password,website,email", 1, 2, 1, 0 },
        { "password,user", std::nullopt, 1, std::nullopt, 0 },
        { "Password,password,login_password", std::nullopt, std::nullopt, std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const auto columns = findColumns(parseLine(c.header));
        ASSERT_TRUE(columns);
        EXPECT_EQ(columns->label, c.label);
        EXPECT_EQ(columns->username, c.username);
        EXPECT_EQ(columns->website, c.website);
        EXPECT_EQ(columns->password, c.password);
    }
    EXPECT_FALSE(findColumns({ "name", "url", "secret" }));
}

TEST(VaultCsvTest, importKeepsEveryPasswordAndNeverUsesItAsLabel)
{
    struct Case
    {
        const char* name;
        QString text;
        QList<ImportedRow> rows;
        int skipped;
    };
    const QList<Case> cases {
        { "passwords keep their blanks", "name,password\nMail, \tpw \n", { { "Mail", "", "", " \tpw " } }, 0 },
        { "no label column: the website", "password,website\nsecret,https://a.test",
            { { "https://a.test", "", "https://a.test", "secret" } }, 0 },
        { "no label and no website", "password,user\nsecret,bob", { { "Imported", "bob", "", "secret" } }, 0 },
        { "blank label cell", "name,url,password\n  ,https://b.test,pw\n ,,pw2",
            { { "https://b.test", "", "https://b.test", "pw" }, { "Imported", "", "", "pw2" } }, 0 },
        { "short row", "x,password,name\n,p", { { "Imported", "", "", "p" } }, 0 },
        { "rows without a password skipped", "name,password\na,\nb\nc,p", { { "c", "", "", "p" } }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planImport(c.text);
        ASSERT_TRUE(plan) << plan.error().description().toStdString();
        EXPECT_EQ(plan->rows, c.rows);
        EXPECT_EQ(plan->skipped, c.skipped);
    }
    const struct
    {
        const char* text;
        ImportError::Code code;
        const char* description;
    } refused[] = {
        { "name,url\na,b", ImportError::Code::noPasswordColumn, "That CSV has no password column." },
        { " \n\t,\n", ImportError::Code::noRows, "That CSV file holds no rows." },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const auto plan = planImport(c.text);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().code, c.code);
        EXPECT_EQ(plan.error().description(), c.description);
    }
}

TEST(VaultCsvTest, exportedPasswordsComeBackUnchanged)
{
    const QStringList passwords { "plain", "with,comma", "with \"quote\"", " edge blanks\t", "line\nfeed", "cr\rlf",
        QStringLiteral("vt\v ff\f nel\u0085 ls\u2028 ps\u2029"), "\"\"", QStringLiteral("ünï 🔑") };
    QList<ExportedRow> rows;
    QList<ImportedRow> expected;
    for (const QString& password : passwords) {
        const QString name = QStringLiteral("Site, ") + QString::number(rows.size());
        rows << ExportedRow { name, "https://x.test/?a=1,2", "user", password };
        expected << ImportedRow { name, "user", "https://x.test/?a=1,2", password };
    }
    const QString text = exportText(rows);
    EXPECT_TRUE(text.startsWith("name,url,username,password\n"));
    EXPECT_FALSE(text.endsWith('\n'));
    const auto plan = planImport(text);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rows, expected);
    EXPECT_EQ(exportText({}), "name,url,username,password");
}

TEST(VaultCsvTest, quotesOnlyCellsThatNeedIt)
{
    struct Case
    {
        QString cell;
        QString written;
    };
    const QList<Case> cases {
        { "plain text", "plain text" },
        { "", "" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { " lead", "\" lead\"" },
        { "trail\t", "\"trail\t\"" },
        { QStringLiteral("a\u2028b"), QStringLiteral("\"a\u2028b\"") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        EXPECT_EQ(quoteCell(c.cell), c.written);
    }
}
