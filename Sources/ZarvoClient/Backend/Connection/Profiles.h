#pragma once

#include "ZarvoClient/Backend/Connection/ProfileSelection.h"
#include "ZarvoClient/Backend/Connection/ProfileText.h"
#include "ZarvoClient/Core/ProfileRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The profile files under the data root. No state: every call reads the disk again.
namespace zarvo::Profiles {

QString tavexType();
QString legacyType();
// Trimmed of spaces and tabs and lower-cased: "tavex" stays, anything else is "legacy".
QString normalizedProfileType(const QString& raw);

// Every profile on disk: the maker folder first (typed "tavex"), then the rest of config; each file once,
// however it is reached; sorted by file name, case-insensitively in the user's locale.
QList<ProfileRecord> allRecords();

// One record from one file; nothing when the file does not exist. Metadata wins over folder names, but
// only where its value is a single safe path component, since those fields name log and description paths.
std::optional<ProfileRecord> buildRecord(const QString& path, const std::optional<QString>& profileTypeHint);

// profile_data/<companyid>/<licenseid>/<email>/<commonname>.txt; nothing is created.
QString descriptionFileURL(const ProfileRecord& record);

// The tunnel log of the profile; nothing is created.
QString logURL(const ProfileRecord& record);

struct LogIdentity final
{
    QString email;
    QString companyid;
    QString licenseid;
    QString profile;

    bool operator==(const LogIdentity&) const = default;
};
// The account behind a tunnel-log path: its account profile when that exists, else the older layout.
std::optional<LogIdentity> identityFromLogPath(const QString& path);

// The forms under which a profile name is compared: trimmed, NFC and NFD, lower-cased, without extension.
QSet<QString> nameVariants(const QString& name);

// The first record of allRecords() that the selection designates.
std::optional<ProfileRecord> recordDesignatedBy(const Selection& selection, const QList<ProfileRecord>& records);
bool designates(const Selection& selection, const ProfileRecord& record);

// TLS key-exchange groups that count as post-quantum; exact, case-sensitive names.
const QSet<QString>& postQuantumGroups();

// The largest profile or description file read.
inline constexpr qint64 maxProfileBytes = 4 * 1024 * 1024;

} // namespace zarvo::Profiles
