#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zarvo {

// How the Share page sends a file: to the company drive or directly to each colleague.
enum class SendMode { drive, direct };
// The recipient-tab choice; groups are offered locked.
enum class RecipientTab { users, groups };

QList<SendMode> allSendModes();
QList<RecipientTab> allRecipientTabs();

// "drive", "direct"; "users", "groups".
QString rawValue(SendMode mode);
QString rawValue(RecipientTab tab);
// Exact and case-sensitive; any other text has no value.
std::optional<SendMode> sendModeFromRawValue(const QString& text);
std::optional<RecipientTab> recipientTabFromRawValue(const QString& text);

} // namespace zarvo
