/*
 * Answers the browser extension's JSON requests from the vault. handle() settles the widget and
 * the message type, then passes control to one method per type, which reads or updates the vault
 * and builds the reply. Lookups list entries without their passwords; a password leaves only
 * through a request for one entry by its id. The save question and the save itself share the same
 * payload clean-up and matching rule, so both settle on the same entry as long as the list stays
 * unchanged between them.
 */
#include "ZarvoVaultHost/Core/NativeHostHandler.h"

#include "ZarvoFoundation/Clock.h"
#include "ZarvoVaultFormat/VaultText.h"
#include "ZarvoVaultHost/Core/HostUrl.h"

#include <QJsonArray>
#include <QUuid>

#include <initializer_list>

namespace zarvo {

namespace {

// These limits count user-perceived characters, not bytes or UTF-16 units, because
// firstCharacters() applies them.
constexpr qsizetype usernameLimit = 80;
constexpr qsizetype passwordLimit = 512;
constexpr qsizetype labelLimit = 24;
// This must also be listed in servedWidgets, or every request that names no widget would be
// refused.
const QString defaultWidget = QStringLiteral("password-vault");
// The host serves the vault's own widgets only: the key folder and other widgets' folders stay out of reach.
const QStringList servedWidgets { QStringLiteral("password-vault"), QStringLiteral("secure-notes") };
const QString source = QStringLiteral("chrome-extension");

// The text of the first key present; a present value that is no string counts as empty.
std::optional<QString> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    // The order of the keys is their priority. A key that is present but empty or not a string
    // still ends the search, so later keys and the callers' fallbacks are not tried.
    for (const char* key : keys) {
        const auto found = object.constFind(QLatin1String(key));
        if (found != object.constEnd())
            return found->isString() ? found->toString() : QString();
    }
    return std::nullopt;
}

HostError invalid(const QString& text)
{
    return { HostError::Code::invalidMessage, text };
}

// The label stands in only when the entry has no url at all; a url that is present but empty is
// used as it is.
QString entryAddress(const VaultEntry& entry)
{
    return entry.url ? *entry.url : entry.label.value_or(QString());
}

} // namespace

NativeHostHandler::NativeHostHandler(VaultStore& vault, EntriesChanged entriesChanged)
    : m_vault(vault)
    , m_entriesChanged(std::move(entriesChanged))
{
}

std::expected<QJsonValue, HostError> NativeHostHandler::handle(const QJsonObject& request)
{
    const QJsonValue payloadValue = request.value(QStringLiteral("payload"));
    // A missing payload, or one that is no object, is read as an empty object, so each lookup
    // below simply finds nothing.
    const QJsonObject payload = payloadValue.isObject() ? payloadValue.toObject() : QJsonObject();

    // The request's own field wins over the payload's. An id that is missing, blank or not a
    // string ends up as the default widget.
    QString widgetId = firstPresent(request, { "widgetId" })
                           .value_or(firstPresent(payload, { "widgetId" }).value_or(QString()))
                           .trimmed();
    if (widgetId.isEmpty())
        widgetId = defaultWidget;
    // This check stands before the dispatch, so no method below touches the vault with a widget id
    // outside the list.
    if (!servedWidgets.contains(widgetId))
        return std::unexpected(invalid(QStringLiteral("Unknown Zarvo vault widget: ") + widgetId));

    const QString type
        = firstPresent(request, { "type" }).value_or(firstPresent(request, { "action" }).value_or(QString()));
    if (type == QStringLiteral("ZARVO_STATUS"))
        return status(widgetId);
    if (type == QStringLiteral("ZARVO_FIND_CREDENTIALS")) {
        const auto pageUrl = firstPresent(payload, { "pageUrl", "url", "origin" });
        // Here the payload wins over the request, the reverse of the order used for widgetId and
        // entryId.
        return findCredentials(widgetId, pageUrl ? *pageUrl : firstPresent(request, { "pageUrl" }).value_or(QString()));
    }
    if (type == QStringLiteral("ZARVO_GET_CREDENTIAL"))
        return credential(widgetId,
            firstPresent(request, { "entryId" }).value_or(firstPresent(payload, { "entryId" }).value_or(QString())));
    if (type == QStringLiteral("ZARVO_SHOULD_SAVE_CREDENTIAL"))
        return shouldSave(widgetId, payload);
    if (type == QStringLiteral("ZARVO_SAVE_CREDENTIAL"))
        return save(widgetId, payload);
    return std::unexpected(invalid(QStringLiteral("Unknown Zarvo native message: ") + type));
}

NativeHostHandler::Credential NativeHostHandler::credentialPayload(const QJsonObject& payload)
{
    // The username is cut first and trimmed afterwards, so a space left at the cut goes too. The
    // password is not trimmed, since spaces can be part of it.
    return {
        HostUrl::displayUrl(firstPresent(payload, { "url", "pageUrl", "origin" }).value_or(QString())),
        firstCharacters(firstPresent(payload, { "username", "email", "login" }).value_or(QString()), usernameLimit)
            .trimmed(),
        firstCharacters(firstPresent(payload, { "password" }).value_or(QString()), passwordLimit),
    };
}

bool NativeHostHandler::sameCredential(const VaultEntry& entry, const QString& url, const QString& username)
{
    return HostUrl::hostname(entryAddress(entry)) == HostUrl::hostname(url)
        && entry.username.value_or(QString()).trimmed().toLower() == username.trimmed().toLower();
}

QJsonObject NativeHostHandler::safeEntry(const VaultEntry& entry)
{
    QJsonObject object { { "id", entry.id }, { "createdAt", entry.createdAt }, { "updatedAt", entry.updatedAt } };
    // The pairs refer to the entry's own fields rather than copies. The secret is left out of the
    // list, and a new field reaches the extension only when it is added here.
    const std::pair<const char*, const std::optional<QString>&> texts[]
        = { { "label", entry.label }, { "title", entry.title }, { "username", entry.username }, { "url", entry.url },
              { "notes", entry.notes }, { "source", entry.source } };
    for (const auto& [key, value] : texts) {
        // An absent field is omitted from the object, while one that is present but empty is sent
        // as an empty string.
        if (value)
            object.insert(QLatin1String(key), *value);
    }
    return object;
}

QJsonValue NativeHostHandler::status(const QString& widgetId) const
{
    return QJsonObject { { "ok", true }, { "running", true }, { "transport", "native" },
        { "host", "com.zarvo.password_vault" }, { "widgetId", widgetId },
        { "count", static_cast<qint64>(m_vault.entries(widgetId).size()) } };
}

QJsonValue NativeHostHandler::findCredentials(const QString& widgetId, const QString& pageUrl) const
{
    QJsonArray found;
    for (const VaultEntry& entry : m_vault.entries(widgetId)) {
        // This test is stricter than sameCredential(): scheme and port must agree as well, though
        // a page on a sub-domain of the entry's host is accepted.
        if (!HostUrl::offers(entryAddress(entry), pageUrl))
            continue;
        found.append(QJsonObject { { "id", entry.id }, { "label", entry.label.value_or(QString()) },
            { "username", entry.username.value_or(QString()) }, { "url", entry.url.value_or(QString()) },
            { "source", entry.source.value_or(QString()) }, { "createdAt", entry.createdAt } });
    }
    return found;
}

std::expected<QJsonValue, HostError> NativeHostHandler::credential(const QString& widgetId, const QString& entryId)
{
    const QString id = entryId.trimmed();
    for (const VaultEntry& entry : m_vault.entries(widgetId)) {
        if (entry.id != id)
            continue;
        const auto password = m_vault.decrypt(widgetId, entry.secret);
        // Only the requested entry is decrypted. A failure ends the request with the vault's own
        // error text instead of a reply without a password.
        if (!password)
            return std::unexpected(HostError::fromVault(password.error()));
        return QJsonObject { { "id", entry.id }, { "label", entry.label.value_or(QString()) },
            { "username", entry.username.value_or(QString()) }, { "url", entry.url.value_or(QString()) },
            { "password", *password } };
    }
    return std::unexpected(invalid(QStringLiteral("Credential not found in Zarvo vault.")));
}

QJsonValue NativeHostHandler::shouldSave(const QString& widgetId, const QJsonObject& payload)
{
    const Credential credential = credentialPayload(payload);
    // save() refuses the same two gaps, so the extension is not told to prompt for something that
    // could not be stored.
    if (credential.url.isEmpty() || credential.password.isEmpty())
        return QJsonObject { { "shouldPrompt", false }, { "reason", "missing-url-or-password" } };
    for (const VaultEntry& entry : m_vault.entries(widgetId)) {
        // The first match decides the answer, just as save() updates the first match.
        if (!sameCredential(entry, credential.url, credential.username))
            continue;
        // A secret that no longer opens counts as a changed password.
        const auto saved = m_vault.decrypt(widgetId, entry.secret);
        if (saved && *saved == credential.password)
            return QJsonObject { { "shouldPrompt", false }, { "existing", true }, { "reason", "already-saved" } };
        return QJsonObject { { "shouldPrompt", true }, { "existing", true }, { "reason", "password-changed" },
            { "entry", safeEntry(entry) } };
    }
    return QJsonObject { { "shouldPrompt", true }, { "existing", false }, { "reason", "new-credential" } };
}

std::expected<QJsonValue, HostError> NativeHostHandler::save(const QString& widgetId, const QJsonObject& payload)
{
    const Credential credential = credentialPayload(payload);
    if (credential.url.isEmpty() || credential.password.isEmpty())
        return std::unexpected(invalid(QStringLiteral("URL and password are required.")));
    const qint64 now = Clock::nowMs();
    // Encryption comes before the update, so a failure here leaves the stored list untouched and
    // the sealing happens outside the update callback.
    const auto envelope = m_vault.encrypt(widgetId, credential.password);
    if (!envelope)
        return std::unexpected(HostError::fromVault(envelope.error()));

    QString defaultLabel = HostUrl::hostname(credential.url);
    if (defaultLabel.isEmpty())
        defaultLabel = credential.username.isEmpty() ? QStringLiteral("Saved password") : credential.username;
    defaultLabel = firstCharacters(defaultLabel, labelLimit);

    bool updated = false;
    VaultEntry saved;
    // The list is read again under the vault lock, so a save the client made meanwhile is kept.
    const auto written = m_vault.update(widgetId, [&](QList<VaultEntry>& entries) {
        // Matching happens inside the callback, on the list it is given, so an entry found earlier
        // by shouldSave() is not relied upon.
        for (VaultEntry& entry : entries) {
            if (!sameCredential(entry, credential.url, credential.username))
                continue;
            entry.secret = *envelope;
            entry.updatedAt = now;
            entry.url = credential.url;
            entry.username = credential.username;
            // A label or source that is already set survives the update; only missing ones are
            // filled in.
            if (!entry.label)
                entry.label = defaultLabel;
            if (!entry.source)
                entry.source = source;
            updated = true;
            // The copy is taken after all the changes, because the reply is built from it once the
            // callback has returned.
            saved = entry;
            return;
        }
        // The values follow the field order of VaultEntry. Username and url have the same type, so
        // swapping them would still compile. Both timestamps start out equal.
        saved = VaultEntry { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), *envelope, now, now,
            defaultLabel, std::nullopt, credential.username, credential.url, std::nullopt, source };
        // New entries go to the front, which also makes them the first that later searches meet.
        entries.prepend(saved);
    });
    if (!written)
        return std::unexpected(HostError::fromVault(written.error()));
    // The callback is optional and runs only after a successful write, so listeners are not told
    // of a change that failed.
    if (m_entriesChanged)
        m_entriesChanged(widgetId);
    return QJsonObject { { "ok", true }, { "updated", updated }, { "entry", safeEntry(saved) } };
}

} // namespace zarvo
