#pragma once

#include "ZarvoTunnelKit/TunnelDecodeError.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <expected>
#include <optional>

namespace zarvo {

// What the tunnel service needs to run one profile. Travels as the provider dictionary (all eight keys,
// "requiresMFA" as a boolean) and has a strict JSON form that needs every key.
struct TunnelConfiguration final
{
    QString profilePath;
    QString logPath;
    QString email;
    QString companyID;
    QString licenseID;
    QString commonName;
    QString profile;
    bool requiresMFA = false;

    bool operator==(const TunnelConfiguration&) const = default;

    QVariantMap providerConfiguration() const;
    // Lenient reader of the provider dictionary: only "profilePath" and "logPath" are required strings;
    // other strings default to empty and "requiresMFA" to false.
    static std::optional<TunnelConfiguration> fromProviderConfiguration(const QVariantMap& dictionary);

    QByteArray toJson() const;
    // At most maxJsonBytes are accepted; unknown keys are ignored.
    static std::expected<TunnelConfiguration, TunnelDecodeError> fromJson(const QByteArray& json);
    static constexpr qsizetype maxJsonBytes = 64 * 1024;
};

} // namespace zarvo
