/*
 * Checks which language the client takes from the stored preference and how a key becomes a text:
 * from the chosen catalogue, else from the English one, else the key itself. readLanguage reads
 * the preference and sets the language that text() then goes by, so a changed preference has no
 * effect on texts until it is called again. The shipped JSON catalogues are also searched for the
 * page titles.
 */
#include "ZarvoClient/Core/L10n.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zarvo;

// A code must match exactly, in lower case, or the language is English. Spaces and tabs around it
// are dropped but a line feed is not: " \tfr\t " gives fr, while "fr\n" gives en.
TEST(L10n, currentLanguage_table)
{
    struct Case
    {
        const char* name;
        QVariant stored;
        QString expected;
    } cases[] = {
        { "unset", QVariant(), "en" },
        { "empty", QString(""), "en" },
        { "upper case code", QString("DE"), "en" },
        { "language name", QString("German"), "en" },
        { "unknown code", QString("it"), "en" },
        { "spaces and tabs around", QString(" \tfr\t "), "fr" },
        { "trailing line feed", QString("fr\n"), "en" },
        { "right to left", QString("ar"), "ar" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid QVariant stands for no stored value, so the key is removed and nothing left
        // in the settings can decide the row.
        if (c.stored.isValid())
            Preferences::setValue("zarvo.language", c.stored);
        else
            Preferences::remove("zarvo.language");
        EXPECT_EQ(L10n::readLanguage(), c.expected);
        EXPECT_EQ(L10n::currentLanguage(), c.expected);
    }
    EXPECT_TRUE(L10n::rightToLeftLanguages().contains("ar"));
    EXPECT_EQ(L10n::rightToLeftLanguages().size(), 1);
}

TEST(L10n, resolve_fallsBackToEnglishThenKey)
{
    // The German catalogue lacks nav.files, so only the fallback can answer that row with "Files".
    const QJsonObject german = QJsonDocument::fromJson(R"({"nav":{"network":"Netzwerk"}})").object();
    const QJsonObject english
        = QJsonDocument::fromJson(R"({"nav":{"network":"Network","files":"Files"},"n":5})").object();
    // Empty parts of a key are passed over, so "nav..network." finds nav.network. A key that ends
    // at an object ("nav") or a number ("n") has no text and comes back unchanged.
    struct Case
    {
        const char* key;
        const char* expected;
    } cases[] = {
        { "nav.network", "Netzwerk" },
        { "nav..network.", "Netzwerk" },
        { "nav.files", "Files" },
        { "nav.missing", "nav.missing" },
        { "nav", "nav" },
        { "n", "n" },
        { "", "" },
        { "...", "..." },
        { "NAV.network", "NAV.network" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(L10n::resolve(c.key, german, english), c.expected);
    }
}

TEST(L10n, shippedCatalogues_holdEveryPageTitle)
{
    for (const QString& language : L10n::availableLanguages()) {
        QFile file(AppPaths::resources() + "/Localizable/" + language + ".json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
        // JSON that doesn't parse gives an empty object, so a broken catalogue shows up here as
        // one with all its titles missing.
        const QJsonObject catalogue = QJsonDocument::fromJson(file.readAll()).object();
        for (const char* page : { "network", "profile", "files", "widgets", "settings", "notifications" })
            EXPECT_FALSE(L10n::lookup(QString("nav.") + page, catalogue).isEmpty())
                << language.toStdString() << " " << page;
    }
}

TEST(L10n, text_followsTheLanguageLastRead)
{
    Preferences::setValue("zarvo.language", "de");
    L10n::readLanguage();
    EXPECT_EQ(L10n::text("nav.settings"), "Einstellungen");
    // Kept until read again: a text does not open the settings.
    Preferences::setValue("zarvo.language", "en");
    EXPECT_EQ(L10n::text("nav.settings"), "Einstellungen");
    L10n::readLanguage();
    EXPECT_EQ(L10n::text("nav.settings"), "Settings");
    EXPECT_EQ(L10n::text("nav.nothing"), "nav.nothing");
}
