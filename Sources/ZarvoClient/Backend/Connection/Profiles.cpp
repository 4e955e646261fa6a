/*
 * Finds the profiles on disk and works out whose they are from their folders and embedded
 * metadata. Scanning both profile trees yields records; a record in turn gives the paths of its
 * description and log, and a log path can be traced back to an identity. A saved selection is
 * matched against the records field by field, with some tolerance for how the file name is
 * written. The folder layouts are shared knowledge: building records, building log paths and
 * reading them back must agree on the depths.
 */
#include "ZarvoClient/Backend/Connection/Profiles.h"

#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/PathComponent.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace zarvo::Profiles {

namespace {

// Text of a file up to the profile size limit; a missing, unreadable or oversized file reads as empty.
QString readLimited(const QString& path)
{
    return QString::fromUtf8(Files::readBytes(path, maxProfileBytes).value_or(QByteArray()));
}

QStringList pathComponents(const QString& path)
{
    // cleanPath resolves "." and ".." in the text only, so symbolic links stay as they are.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Folder names above the file, nearest first; empty where the path has no such folder.
QString folderAbove(const QStringList& components, int level)
{
    // For /a/b/c.ovpn, level 1 gives "b", level 2 "a", and level 3 falls off the start and gives
    // an empty string. The upper bound keeps the file name itself from being returned.
    const qsizetype index = components.size() - 1 - level;
    return index >= 0 && index < components.size() - 1 ? components[index] : QString();
}

// "name.ext" -> "name"; a leading dot alone does not start an extension.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.ovpn" gives "a.b"; ".ovpn" and "name." stay whole.
    return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

bool isAccountProfileLayout(const QString& path)
{
    const QStringList root = pathComponents(AppPaths::config());
    const QStringList file = pathComponents(path);
    // Three components below the root means company/email/file. The size test must come first: it
    // guarantees that the file's list is long enough for std::equal to read.
    return file.size() == root.size() + 3 && std::equal(root.begin(), root.end(), file.begin());
}

// A metadata value that names a folder is taken only when it is a single safe path component.
QString folderValue(const Metadata& metadata, const char* key, const QString& fallback)
{
    const auto it = metadata.constFind(QString::fromLatin1(key));
    // These values become parts of the description and log paths, so one holding a separator must
    // not get through.
    return it != metadata.constEnd() && PathComponent::isSafe(*it) ? *it : fallback;
}

QString joinPath(std::initializer_list<QString> parts)
{
    QStringList list(parts);
    return list.join(QLatin1Char('/'));
}

} // namespace

QString tavexType()
{
    return QStringLiteral("tavex");
}

QString legacyType()
{
    return QStringLiteral("legacy");
}

QString normalizedProfileType(const QString& raw)
{
    // Everything but "tavex", in whatever case, counts as legacy, including an empty string.
    return TextLines::trimBlanks(raw).toLower() == tavexType() ? tavexType() : legacyType();
}

QList<ProfileRecord> allRecords()
{
    // The order matters: a file reachable from both roots is recorded once, under the first, and
    // so keeps the tavex hint. The second root has no hint and leaves the type to buildRecord.
    const std::pair<QString, std::optional<QString>> roots[] = {
        { AppPaths::tavexConfig(), tavexType() },
        { AppPaths::config(), std::nullopt },
    };
    QSet<QString> seen;
    QList<ProfileRecord> records;
    for (const auto& [root, hint] : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.suffix().toLower() != QLatin1StringView("ovpn"))
                continue;
            // The canonical path makes two routes to one file share a key. It is empty when the
            // target does not exist, hence the fallback.
            const QString canonical = info.canonicalFilePath();
            const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (auto record = buildRecord(path, hint))
                records.append(*record);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so records with equal names keep the order in which they were found.
    std::ranges::stable_sort(records, [&collator](const ProfileRecord& a, const ProfileRecord& b) {
        return collator.compare(a.profile, b.profile) < 0;
    });
    return records;
}

std::optional<ProfileRecord> buildRecord(const QString& path, const std::optional<QString>& profileTypeHint)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QString text = readLimited(path);
    const Metadata metadata = parseTAVEXMetadata(text);

    QString rawType = profileTypeHint.value_or(QString());
    // Without a hint, either embedded metadata or the three-level position under the config root
    // makes a profile tavex.
    if (!profileTypeHint)
        rawType = !metadata.isEmpty() || isAccountProfileLayout(path) ? tavexType() : legacyType();
    const QString type = normalizedProfileType(rawType);

    // The same levels mean different things by type. A tavex path ends in
    // company/email/device.ovpn, so p1 is the email and p2 the company. A legacy path ends in
    // company/licence/email/commonname/file.ovpn, so p1 is the common name, p2 the email, p3 the
    // licence and p4 the company.
    const QStringList components = pathComponents(path);
    const QString p1 = folderAbove(components, 1);
    const QString p2 = folderAbove(components, 2);
    const QString p3 = folderAbove(components, 3);
    const QString p4 = folderAbove(components, 4);
    const bool tavex = type == tavexType();
    const QString defaultEmail = tavex ? p1 : p2;
    const QString defaultCompany = tavex ? p2 : p4;
    const QString licence = tavex ? tavexType() : p3;
    const QString defaultCommonName = tavex ? withoutExtension(info.fileName()) : p1;

    const Profiles::OVPNSummary summary = parseOVPNSummary(text);
    ProfileRecord record;
    record.profile = info.fileName();
    record.path = path;
    record.profileType = type;
    record.email = folderValue(metadata, "email", defaultEmail);
    record.companyid = folderValue(metadata, "company", defaultCompany);
    record.licenseid = licence;
    // The inner call supplies the fallback: device_id is preferred, then commonname, then the name
    // from the path. An unsafe device_id is passed over in the same way as a missing one.
    record.commonname = folderValue(metadata, "device_id", folderValue(metadata, "commonname", defaultCommonName));
    record.name = metadata.value(QStringLiteral("username"));
    record.server = summary.remote;
    record.port = summary.port;
    record.proto = summary.proto;
    record.requiresMFA = summary.mfa;

    // The path is built from the record's own fields, so these must be filled in before this
    // point.
    const QString descriptionPath = descriptionFileURL(record);
    if (QFileInfo::exists(descriptionPath))
        record.description = readLimited(descriptionPath).trimmed();
    return record;
}

QString descriptionFileURL(const ProfileRecord& record)
{
    return joinPath({ AppPaths::profileData(), record.companyid, record.licenseid, record.email,
        record.commonname + QStringLiteral(".txt") });
}

QString logURL(const ProfileRecord& record)
{
    const QString fileName = withoutExtension(record.profile) + QStringLiteral(".log");
    // The tavex tree has no licence or common name level. identityFromLogPath counts on these
    // depths, so a change here needs one there.
    if (record.profileType == tavexType())
        return joinPath({ AppPaths::tavexLog(), record.companyid, record.email, fileName });
    return joinPath({ AppPaths::log(), record.companyid, record.licenseid, record.email, record.commonname, fileName });
}

std::optional<LogIdentity> identityFromLogPath(const QString& path)
{
    const QStringList components = pathComponents(path);
    const QString fileName = components.isEmpty() ? QString() : components.last();
    const QString q1 = folderAbove(components, 1);
    const QString q2 = folderAbove(components, 2);
    const QString q3 = folderAbove(components, 3);
    const QString q4 = folderAbove(components, 4);

    // Tries the tavex reading first: for a log at company/email/x.log it looks for
    // company/email/x.ovpn under the config root. Building the record again lets the profile's
    // metadata override the folder names, as it does when profiles are listed.
    const QString candidate
        = joinPath({ AppPaths::config(), q2, q1, withoutExtension(fileName) + QStringLiteral(".ovpn") });
    if (QFileInfo::exists(candidate)) {
        if (const auto record = buildRecord(candidate, tavexType()))
            return LogIdentity { record->email, record->companyid, tavexType(), fileName };
    }
    // Otherwise the path is read as company/licence/email/commonname/file, where q1, the common
    // name, has to be there but is not returned. Four folders of whatever name are enough to pass.
    if (!q1.isEmpty() && !q2.isEmpty() && !q3.isEmpty() && !q4.isEmpty())
        return LogIdentity { q2, q4, q3, fileName };
    return std::nullopt;
}

QSet<QString> nameVariants(const QString& name)
{
    const QString trimmed = TextLines::trimBlanks(name);
    if (trimmed.isEmpty())
        return {};
    // The same accented name may be stored composed or decomposed, and the two compare unequal as
    // strings, so both forms are included.
    const QSet<QString> base = { trimmed, trimmed.normalized(QString::NormalizationForm_C),
        trimmed.normalized(QString::NormalizationForm_D) };
    QSet<QString> variants = base;
    // "Office.ovpn" yields "Office.ovpn", "office.ovpn", "Office" and "office", so a selection
    // saved without extension or in other case still matches. The loop runs over base because
    // variants grows meanwhile.
    for (const QString& member : base) {
        variants.insert(member.toLower());
        const QString shortened = withoutExtension(member);
        if (shortened != member) {
            variants.insert(shortened);
            variants.insert(shortened.toLower());
        }
    }
    return variants;
}

bool designates(const Selection& selection, const ProfileRecord& record)
{
    if (record.email != selection.email || record.companyid != selection.companyid)
        return false;
    if (record.profileType != normalizedProfileType(selection.profileType))
        return false;
    // The licence is compared for legacy records only; buildRecord gives a tavex record the type
    // name in its place, which tells nothing apart.
    if (record.profileType == legacyType() && record.licenseid != selection.licenseid)
        return false;
    if (record.commonname != selection.commonname)
        return false;
    const QSet<QString> wanted = nameVariants(selection.profile);
    // A selection without a profile name matches on the other fields alone. Otherwise one shared
    // variant is enough.
    return wanted.isEmpty() || wanted.intersects(nameVariants(record.profile));
}

std::optional<ProfileRecord> recordDesignatedBy(const Selection& selection, const QList<ProfileRecord>& records)
{
    // When several records match, the first in the list wins, so the caller's order decides.
    const auto it
        = std::ranges::find_if(records, [&selection](const ProfileRecord& r) { return designates(selection, r); });
    return it == records.end() ? std::nullopt : std::optional<ProfileRecord>(*it);
}

const QSet<QString>& postQuantumGroups()
{
    // Lookups are case-sensitive, which is why "mlkem768" and "MLKEM768" both have an entry.
    static const QSet<QString> groups = {
        QStringLiteral("p256_kyber512"),
        QStringLiteral("p256_kyber768"),
        QStringLiteral("p256_kyber1024"),
        QStringLiteral("p384_kyber512"),
        QStringLiteral("p384_kyber768"),
        QStringLiteral("p384_kyber1024"),
        QStringLiteral("p521_kyber512"),
        QStringLiteral("p521_kyber768"),
        QStringLiteral("p521_kyber1024"),
        QStringLiteral("mlkem512"),
        QStringLiteral("p256_mlkem512"),
        QStringLiteral("x25519_mlkem512"),
        QStringLiteral("mlkem768"),
        QStringLiteral("p384_mlkem768"),
        QStringLiteral("x448_mlkem768"),
        QStringLiteral("X25519MLKEM768"),
        QStringLiteral("SecP256r1MLKEM768"),
        QStringLiteral("mlkem1024"),
        QStringLiteral("p521_mlkem1024"),
        QStringLiteral("SecP384r1MLKEM1024"),
        // The registered names of the pure ML-KEM groups, as OpenSSL and the product's provider spell them.
        QStringLiteral("MLKEM512"),
        QStringLiteral("MLKEM768"),
        QStringLiteral("MLKEM1024"),
    };
    return groups;
}

} // namespace zarvo::Profiles
