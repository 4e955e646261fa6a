#include "ZarvoTunnelKit/TunnelCredentials.h"

#include <QMetaType>

namespace zarvo {

TunnelCredentials::TunnelCredentials(const QString& username, const std::optional<QString>& oneTimeCode)
    : username(username)
    , password(oneTimeCode && !oneTimeCode->isEmpty() ? *oneTimeCode : QString::fromLatin1(noMFACode))
{
}

std::optional<TunnelCredentials> TunnelCredentials::forProfile(
    bool profileAsksForCredentials, const QString& username, const std::optional<QString>& oneTimeCode)
{
    if (!profileAsksForCredentials)
        return std::nullopt;
    return TunnelCredentials(username, oneTimeCode);
}

QVariantMap TunnelCredentials::startOptions() const
{
    return { { QStringLiteral("username"), username }, { QStringLiteral("password"), password } };
}

std::optional<TunnelCredentials> TunnelCredentials::fromStartOptions(const QVariantMap& options)
{
    const auto username = options.constFind(QStringLiteral("username"));
    const auto password = options.constFind(QStringLiteral("password"));
    if (username == options.constEnd() || username->typeId() != QMetaType::QString)
        return std::nullopt;
    if (password == options.constEnd() || password->typeId() != QMetaType::QString)
        return std::nullopt;
    TunnelCredentials credentials;
    credentials.username = username->toString();
    credentials.password = password->toString();
    return credentials;
}

} // namespace zarvo
