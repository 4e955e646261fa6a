#include "ZarvoClient/Core/L10n.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/Whitespace.h"

#include <QHash>
#include <QJsonDocument>

#include <mutex>
#include <optional>

namespace zarvo::L10n {

namespace {

std::mutex lock;
QHash<QString, QJsonObject> cache;
std::mutex languageLock;
// Kept from the last readLanguage(): texts are asked for on every page build, and each read of the settings
// opens and parses their file.
QString keptLanguage = QStringLiteral("en");

// Far beyond any catalogue of page titles; a larger file is skipped like an unreadable one.
constexpr qint64 maxCatalogueBytes = 1024 * 1024;

std::optional<QJsonObject> readCatalogue(const QString& path)
{
    const auto bytes = Files::readBytes(path, maxCatalogueBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonObject load(const QString& language)
{
    const QString name = QStringLiteral("/Localizable/") + language + QStringLiteral(".json");
    for (const QString& folder : { AppPaths::resources(), AppPaths::sourceResources() }) {
        if (auto catalogue = readCatalogue(folder + name))
            return *catalogue;
    }
    return {};
}

QJsonObject catalogue(const QString& language)
{
    std::lock_guard guard(lock);
    auto found = cache.constFind(language);
    if (found != cache.constEnd())
        return *found;
    // Loaded under the lock: a first lookup in a language blocks the others until it is read.
    const QJsonObject loaded = load(language);
    cache.insert(language, loaded);
    return loaded;
}

} // namespace

const QStringList& availableLanguages()
{
    static const QStringList languages { "ar", "bn", "de", "en", "es", "fr", "hi", "pt", "zh" };
    return languages;
}

const QSet<QString>& rightToLeftLanguages()
{
    static const QSet<QString> languages { "ar" };
    return languages;
}

QString readLanguage()
{
    // A trailing line break is not trimmed: it makes the setting invalid.
    const QString stored = trimmedSpaces(Preferences::value(QStringLiteral("zarvo.language")).toString());
    const QString language = availableLanguages().contains(stored) ? stored : QStringLiteral("en");
    std::lock_guard guard(languageLock);
    keptLanguage = language;
    return language;
}

QString currentLanguage()
{
    std::lock_guard guard(languageLock);
    return keptLanguage;
}

QString text(const QString& key)
{
    return resolve(key, catalogue(currentLanguage()), catalogue(QStringLiteral("en")));
}

QString resolve(const QString& key, const QJsonObject& chosen, const QJsonObject& english)
{
    const QString found = lookup(key, chosen);
    if (!found.isNull())
        return found;
    const QString fallback = lookup(key, english);
    return fallback.isNull() ? key : fallback;
}

QString lookup(const QString& key, const QJsonObject& catalogue)
{
    const QStringList pieces = key.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    QJsonValue current = catalogue;
    for (const QString& piece : pieces) {
        if (!current.isObject() || !current.toObject().contains(piece))
            return {};
        current = current.toObject().value(piece);
    }
    return current.isString() ? current.toString() : QString();
}

} // namespace zarvo::L10n
