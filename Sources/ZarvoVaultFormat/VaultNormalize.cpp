#include "ZarvoVaultFormat/VaultNormalize.h"

#include "ZarvoFoundation/Whitespace.h"
#include "ZarvoVaultFormat/VaultText.h"

#include <algorithm>

namespace zarvo {

namespace {

constexpr qsizetype labelLimit = 24;
constexpr qsizetype titleLimit = 40;
constexpr qsizetype usernameLimit = 160;
constexpr qsizetype urlLimit = 512;
constexpr qsizetype notesLimit = 2000;
constexpr qsizetype sourceLimit = 80;

std::optional<QString> clean(const std::optional<QString>& field, qsizetype limit, bool trim)
{
    if (!field)
        return std::nullopt;
    const QString text = firstCharacters(trim ? field->trimmed() : *field, limit);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> trimmedName(const std::optional<QString>& field, NormalizeMode mode)
{
    if (!field)
        return std::nullopt;
    return mode == NormalizeMode::host ? field->trimmed() : trimmedSpaces(*field);
}

} // namespace

QList<VaultEntry> normalize(const QList<VaultEntry>& entries, NormalizeMode mode)
{
    const bool trimAll = mode == NormalizeMode::host;
    QList<VaultEntry> kept;
    for (const VaultEntry& entry : entries) {
        const auto label = trimmedName(entry.label, mode);
        const auto title = trimmedName(entry.title, mode);
        if (entry.id.isEmpty() || (label.value_or(QString()).isEmpty() && title.value_or(QString()).isEmpty()))
            continue;
        VaultEntry cleaned = entry;
        cleaned.label = clean(label, labelLimit, false);
        cleaned.title = clean(title, titleLimit, false);
        cleaned.username = clean(entry.username, usernameLimit, trimAll);
        cleaned.url = clean(entry.url, urlLimit, trimAll);
        cleaned.notes = clean(entry.notes, notesLimit, trimAll);
        cleaned.source = clean(entry.source, sourceLimit, trimAll);
        if (cleaned.updatedAt == 0)
            cleaned.updatedAt = cleaned.createdAt;
        kept.append(std::move(cleaned));
    }
    std::stable_sort(kept.begin(), kept.end(),
        [](const VaultEntry& left, const VaultEntry& right) { return left.createdAt > right.createdAt; });
    return kept;
}

} // namespace zarvo
