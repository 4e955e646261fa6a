#include "ZarvoClient/Accounts/CompanyName.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/PathComponent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

namespace zarvo::CompanyName {

namespace {

constexpr qint64 aliasFileLimit = 1024 * 1024;

bool isIPv4Literal(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        bool decimal = true;
        for (const QChar c : piece)
            decimal = decimal && c >= u'0' && c <= u'9';
        bool number = false;
        if (!decimal || piece.toInt(&number) > 255 || !number)
            return false;
    }
    return true;
}

// An address names no company: "127.0.0.1:8443" and "127.0.0.2" must not both read "127".
bool isAddressName(const QString& name)
{
    if (name.startsWith(QLatin1Char('[')) || name.count(QLatin1Char(':')) > 1)
        return true;
    const qsizetype port = name.lastIndexOf(QLatin1Char(':'));
    return isIPv4Literal(port < 0 ? name : name.left(port));
}

QMap<QString, QString> loadAliases()
{
    QMap<QString, QString> aliases;
    const auto bytes = Files::readBytes(AppPaths::companyAliasesFile(), aliasFileLimit);
    if (!bytes)
        return aliases;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A map of text to text: one value of another type makes the whole file undecodable.
        if (!it.value().isString())
            return {};
        aliases.insert(it.key(), it.value().toString());
    }
    return aliases;
}

} // namespace

std::optional<Target> parseTarget(const QString& typed)
{
    QString text = typed.trimmed();
    QString hint;
    const std::pair<const char*, const char*> prefixes[]
        = { { "https://", "https" }, { "http://", "http" }, { "wss://", "https" }, { "ws://", "http" } };
    for (const auto& [prefix, scheme] : prefixes) {
        if (text.toLower().startsWith(QLatin1String(prefix))) {
            text = text.mid(qsizetype(qstrlen(prefix)));
            hint = QLatin1String(scheme);
        }
    }
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);

    Target target;
    if (!text.contains(QLatin1Char('.'))) {
        static const QRegularExpression blanks(
            QStringLiteral("[\\s_]+"), QRegularExpression::UseUnicodePropertiesOption);
        target.canonical = text.toLower().replace(blanks, QStringLiteral("-"));
        target.host = target.canonical + QLatin1Char('.') + QLatin1String(managementDomain);
        target.scheme = QStringLiteral("https");
    } else {
        target.canonical = target.host = text;
        // Plain http only reaches a server typed as an address, and only when development allows it.
        const bool plain = isIPv4Literal(text) && hint != u"https" && Preferences::allowsPlainTransport();
        target.scheme = plain ? QStringLiteral("http") : QStringLiteral("https");
    }
    if (!PathComponent::isSafe(target.canonical))
        return std::nullopt;
    return target;
}

QString alias(const QString& companyName)
{
    if (isAddressName(companyName))
        return companyName;
    QMap<QString, QString> aliases = loadAliases();
    if (const auto stored = aliases.constFind(companyName); stored != aliases.constEnd())
        return *stored;
    const QStringList labels = companyName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString alias = labels.isEmpty() ? companyName : labels.first();
    aliases.insert(companyName, alias);
    QJsonObject object;
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it)
        object.insert(it.key(), it.value());
    Files::writeText(
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), AppPaths::companyAliasesFile());
    return alias;
}

} // namespace zarvo::CompanyName
