#pragma once

#include "ZarvoVaultFormat/VaultEntry.h"

#include <QList>

namespace zarvo {

// The two programs clean an entry list a little differently, and each keeps its own way.
enum class NormalizeMode {
    host, // every text trimmed of white space and line breaks; a field left empty becomes absent
    app, // label and title trimmed of spaces only (line breaks stay); the other texts cut as they are
};

// Drops entries without id or without label and title, cuts each text to its limit in characters, fills a
// zero updatedAt from createdAt and sorts newest first, keeping the order of equal times.
QList<VaultEntry> normalize(const QList<VaultEntry>& entries, NormalizeMode mode);

} // namespace zarvo
