#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Texts in the user's language from JSON catalogues, with English and then the key as fallbacks.
namespace zarvo::L10n {

const QStringList& availableLanguages();
const QSet<QString>& rightToLeftLanguages();

// The language stored under "zarvo.language" when it is one of the available ones, else "en".
QString currentLanguage();
// Never fails: at worst the key itself.
QString text(const QString& key);

// A dotted key's string in one catalogue, or a null string.
QString lookup(const QString& key, const QJsonObject& catalogue);
// The chosen catalogue's text, else English's, else the key.
QString resolve(const QString& key, const QJsonObject& chosen, const QJsonObject& english);

} // namespace zarvo::L10n
