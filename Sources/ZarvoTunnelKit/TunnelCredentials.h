#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zarvo {

// User name and password handed to the tunnel at start. Never log a value of this type: the password
// is a one-time code or the placeholder.
struct TunnelCredentials final
{
    QString username;
    QString password;

    // Stands in for the password when no one-time code applies, so the password is never empty.
    // Only sent to profiles that ask for credentials (see forProfile).
    static constexpr const char* noMFACode = "000000";

    TunnelCredentials() = default;
    TunnelCredentials(const QString& username, const std::optional<QString>& oneTimeCode);

    // Credentials only for a profile that asks for user name and password ("auth-user-pass");
    // others get none, so the placeholder never leaves the client without a reason.
    static std::optional<TunnelCredentials> forProfile(
        bool profileAsksForCredentials, const QString& username, const std::optional<QString>& oneTimeCode);

    bool operator==(const TunnelCredentials&) const = default;

    QVariantMap startOptions() const;
    // Both "username" and "password" must be strings; an empty dictionary gives nothing.
    static std::optional<TunnelCredentials> fromStartOptions(const QVariantMap& options);
};

} // namespace zarvo
