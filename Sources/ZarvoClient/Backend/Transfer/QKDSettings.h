#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarvo {

// This device's QKD configuration ("cnf/qkd.qkd"), placed by whoever configures QKD; the client only reads it.
struct QKDSettings
{
    bool enabled = false;
    QString endpoint;
    QString keyID;

    bool operator==(const QKDSettings&) const = default;

    // All three keys required with their types; extra keys ignored.
    static std::optional<QKDSettings> fromJson(const QByteArray& document);
    // Read afresh from the file; not configured (false, "", "") when it is missing or does not decode.
    static QKDSettings load(const QString& path);
    static QKDSettings loadStored();
};

} // namespace zarvo
