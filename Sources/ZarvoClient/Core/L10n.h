#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Texts in the user's language from JSON catalogues, with English and then the key as fallbacks.
namespace zarvo::L10n {

const QStringList& availableLanguages();
const QSet<QString>& rightToLeftLanguages();

// Reads the language stored under "zarvo.language" (one of the available ones, else "en") and keeps it for
// currentLanguage() and text(). Opens the user's settings: never on the GUI thread.
QString readLanguage();
// The language the last readLanguage() kept; "en" before the first. Reads no file.
QString currentLanguage();
// In the kept language; never fails: at worst the key itself.
QString text(const QString& key);

// A dotted key's string in one catalogue, or a null string.
QString lookup(const QString& key, const QJsonObject& catalogue);
// The chosen catalogue's text, else English's, else the key.
QString resolve(const QString& key, const QJsonObject& chosen, const QJsonObject& english);

} // namespace zarvo::L10n
