#include "ZarvoTunnel/Core/TunnelConfigurationStore.h"

#include "ZarvoFoundation/Files.h"

#include <QFile>
#include <QJsonDocument>

namespace zarvo {

TunnelConfigurationStore::TunnelConfigurationStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString TunnelConfigurationStore::pathFor(uid_t uid) const
{
    return m_directory + QLatin1Char('/') + QString::number(uid) + QStringLiteral(".json");
}

std::optional<TunnelServiceProtocol::SavedConfiguration> TunnelConfigurationStore::load(uid_t uid) const
{
    const auto text = Files::readBytes(pathFor(uid), maxFileBytes);
    if (!text)
        return std::nullopt;
    return TunnelServiceProtocol::SavedConfiguration::fromJson(QJsonDocument::fromJson(*text).object());
}

bool TunnelConfigurationStore::save(uid_t uid, const TunnelServiceProtocol::SavedConfiguration& configuration) const
{
    const QByteArray text = QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact);
    if (text.size() > maxFileBytes || !Files::makePrivateDirectory(m_directory))
        return false;
    // Saving what is stored already writes nothing.
    if (Files::readBytes(pathFor(uid), maxFileBytes) == text)
        return true;
    return Files::writeBytes(text, pathFor(uid), Files::ownerOnly);
}

void TunnelConfigurationStore::remove(uid_t uid) const
{
    QFile::remove(pathFor(uid));
}

} // namespace zarvo
