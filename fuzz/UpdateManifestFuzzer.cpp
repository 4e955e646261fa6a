#include "FuzzSupport.h"
#include "ZarvoClient/Core/UpdateManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using zarvo::ManifestError;
using zarvo::UpdateManifest;
using zarvo::fuzz::require;

template <typename T> QJsonValue optional(const std::optional<T>& value)
{
    if (!value)
        return QJsonValue::Null;
    if constexpr (std::is_same_v<T, QStringList>)
        return QJsonArray::fromStringList(*value);
    else
        return QJsonValue(*value);
}

QJsonObject written(const UpdateManifest& manifest)
{
    return { { "version", manifest.version }, { "download_url", manifest.downloadURL },
        { "checksum", optional(manifest.checksum) }, { "size", optional(manifest.size) },
        { "mandatory", manifest.mandatory }, { "release_date", optional(manifest.releaseDate) },
        { "changelog", optional(manifest.changelog) },
        { "minimum_system_version", optional(manifest.minimumSystemVersion) } };
}

std::expected<UpdateManifest, ManifestError> read(const QJsonObject& object)
{
    return UpdateManifest::fromJson(QJsonDocument(object).toJson());
}

bool fails(const QJsonObject& object, ManifestError::Code code, const char* key)
{
    const auto manifest = read(object);
    return !manifest && manifest.error().code == code && manifest.error().detail == QLatin1String(key);
}

} // namespace

// The update feed's answer, read as an offer and as a refusal's body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = zarvo::fuzz::bytes(data, size);
    const auto manifest = UpdateManifest::fromJson(body);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (!manifest) {
        const ManifestError::Code code = manifest.error().code;
        require((code == ManifestError::Code::notJSON) == (parseError.error != QJsonParseError::NoError)
                && (code == ManifestError::Code::notObject) == (!document.isNull() && !document.isObject()),
            "an answer that is no JSON object is told apart");
        require(!manifest.error().description().isEmpty(), "a failed read says why");
    } else {
        const QJsonObject object = written(*manifest);
        require(read(object) == manifest, "a manifest reads back as written");
        // Strict: each required key missing, and each key of the wrong type, fails the whole read.
        for (const char* key : { "version", "download_url", "mandatory" }) {
            QJsonObject without = object;
            without.remove(QLatin1String(key));
            require(fails(without, ManifestError::Code::missingKey, key), "a manifest without a required key fails");
        }
        for (const char* key : { "version", "checksum", "size", "mandatory", "changelog" }) {
            QJsonObject wrong = object;
            wrong.insert(QLatin1String(key), QJsonObject());
            require(fails(wrong, ManifestError::Code::wrongType, key), "a key of the wrong type fails the read");
        }
        QJsonObject fractional = object;
        fractional.insert("size", 1.5);
        require(fails(fractional, ManifestError::Code::wrongType, "size"), "a size is a whole number");
    }

    if (const auto refusal = zarvo::UnavailableBody::fromJson(body)) {
        require(document.isObject(), "only an object is a refusal's body");
        if (refusal->reason) {
            if (const auto reason = zarvo::updateUnavailableReasonFromRawValue(*refusal->reason))
                require(zarvo::rawValue(*reason) == *refusal->reason, "a reason reads back as its word");
        }
    }
    return 0;
}
