#include "ZarvoClient/Backend/Assistant/OssiaStore.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>
#include <QJsonDocument>

#include <expected>
#include <functional>

namespace zarvo::OssiaStore {

namespace {

const QString widgetID = QStringLiteral("ossia");
const QString conversationsFile = QStringLiteral("conversations.json");
const QString preferencesFile = QStringLiteral("prefs.json");
constexpr qint64 fileLimit = 64 * 1024 * 1024;

using Decodes = std::function<bool(const QByteArray& plaintext)>;

std::expected<QString, VaultError> filePath(const QString& fileName)
{
    const auto directory = WidgetVaultStorage::widgetDirectory(widgetID);
    if (!directory)
        return std::unexpected(directory.error());
    return *directory + u'/' + fileName;
}

std::optional<QByteArray> readPlaintext(const QString& fileName)
{
    const auto path = filePath(fileName);
    if (!path)
        return std::nullopt;
    const auto bytes = Files::readBytes(*path, fileLimit);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const std::optional<VaultEnvelope> envelope = VaultEnvelope::fromJson(document.object());
    if (!document.isObject() || !envelope)
        return std::nullopt;
    const auto plaintext = WidgetVaultCrypto::decrypt(widgetID, *envelope);
    if (!plaintext)
        return std::nullopt;
    return plaintext->toUtf8();
}

// The first of "<file>.unreadable", "<file>.unreadable.2", ... that is free.
QString asidePath(const QString& path)
{
    const QString base = path + QStringLiteral(".unreadable");
    QString candidate = base;
    for (int number = 2; QFile::exists(candidate); ++number)
        candidate = base + u'.' + QString::number(number);
    return candidate;
}

// False only when a file that does not decode could not be moved out of the way.
bool keepUnreadable(const QString& path, const QString& fileName, const Decodes& decodes)
{
    if (!QFile::exists(path))
        return true;
    const std::optional<QByteArray> plaintext = readPlaintext(fileName);
    if (plaintext && decodes(*plaintext))
        return true;
    const QString aside = asidePath(path);
    if (!QFile::rename(path, aside))
        return false;
    Log::error(QStringLiteral("OSSIA could not open ") + fileName + QStringLiteral("; kept it as ") + aside);
    return true;
}

void write(const QString& fileName, const QByteArray& plaintext, const Decodes& decodes)
{
    const auto fail = [&fileName](const QString& why) {
        Log::error(QStringLiteral("OSSIA could not persist ") + fileName + QStringLiteral(": ") + why);
    };
    const auto envelope = WidgetVaultCrypto::encrypt(widgetID, QString::fromUtf8(plaintext));
    if (!envelope)
        return fail(envelope.error().description());
    const auto path = filePath(fileName);
    if (!path)
        return fail(path.error().description());
    if (!keepUnreadable(*path, fileName, decodes))
        return fail(QStringLiteral("the unreadable file could not be moved aside"));
    // The conversations are the user's alone from the first byte on.
    if (!Files::writeBytes(envelope->toJson().toJson(), *path, Files::ownerOnly))
        fail(QStringLiteral("the file could not be written"));
}

} // namespace

QList<OssiaConversation> loadConversations()
{
    QList<OssiaConversation> conversations;
    for (const OssiaConversation& conversation : readConversations().value_or(QList<OssiaConversation> {})) {
        if (!conversation.id.isEmpty())
            conversations.append(conversation);
    }
    if (conversations.isEmpty())
        conversations.append({ OssiaConversation::newID(), {} });
    return conversations;
}

void saveConversations(const QList<OssiaConversation>& conversations, const QString& keeping)
{
    QList<OssiaConversation> kept;
    for (const OssiaConversation& conversation : conversations) {
        if (!conversation.messages.isEmpty() || conversation.id == keeping)
            kept.append(conversation);
    }
    writeConversations(kept.mid(std::max<qsizetype>(0, kept.size() - conversationLimit)));
}

std::optional<QList<OssiaConversation>> readConversations()
{
    const std::optional<QByteArray> plaintext = readPlaintext(conversationsFile);
    return plaintext ? OssiaRecords::decodeConversations(*plaintext) : std::nullopt;
}

std::optional<OssiaPreferences> readPreferences()
{
    const std::optional<QByteArray> plaintext = readPlaintext(preferencesFile);
    return plaintext ? OssiaRecords::decodePreferences(*plaintext) : std::nullopt;
}

void writeConversations(const QList<OssiaConversation>& conversations)
{
    write(conversationsFile, OssiaRecords::encodeConversations(conversations),
        [](const QByteArray& plaintext) { return OssiaRecords::decodeConversations(plaintext).has_value(); });
}

void writePreferences(const OssiaPreferences& preferences)
{
    write(preferencesFile, OssiaRecords::encodePreferences(preferences),
        [](const QByteArray& plaintext) { return OssiaRecords::decodePreferences(plaintext).has_value(); });
}

} // namespace zarvo::OssiaStore
