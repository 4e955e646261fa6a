#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace zarvo {

// What the update feed offers. Read strictly: a missing required key or a key of the wrong JSON type fails
// the whole read; null or absent optional keys give absent fields; other keys are ignored.
struct UpdateManifest
{
    QString version;
    QString downloadURL;
    std::optional<QString> checksum; // SHA-256 as hexadecimal text
    std::optional<qint64> size;
    bool mandatory = false;
    std::optional<QString> releaseDate;
    std::optional<QStringList> changelog;
    std::optional<QString> minimumSystemVersion;

    // The reader's text on failure.
    static std::expected<UpdateManifest, QString> fromJson(const QByteArray& json);
    bool operator==(const UpdateManifest&) const = default;
};

enum class UpdateUnavailableReason { notPublished, unsupportedOS, unavailable };

QString rawValue(UpdateUnavailableReason reason);
std::optional<UpdateUnavailableReason> updateUnavailableReasonFromRawValue(const QString& raw);

// The body of a refusal (a status outside 200-299); every field optional.
struct UnavailableBody
{
    std::optional<QString> error;
    std::optional<QString> reason;
    std::optional<QString> minimum;
    std::optional<QString> detectedOS;

    static std::optional<UnavailableBody> fromJson(const QByteArray& json);
};

} // namespace zarvo
