/*
 * Keeps one JSON file per uid, plus a copy in memory of what each file held, an absent or unusable
 * configuration included. load() fills that copy, save() compares against it before touching the
 * disk, and remove() clears both. A write drops the copy first and puts it back only once the file
 * is written.
 */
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
    if (const auto known = m_known.constFind(uid); known != m_known.cend())
        return *known;
    // Stays empty when the file cannot be read or parsed, and that is remembered too.
    std::optional<TunnelServiceProtocol::SavedConfiguration> stored;
    if (const auto text = Files::readBytes(pathFor(uid), maxFileBytes))
        stored = TunnelServiceProtocol::SavedConfiguration::fromJson(QJsonDocument::fromJson(*text).object());
    m_known.insert(uid, stored);
    return stored;
}

bool TunnelConfigurationStore::save(uid_t uid, const TunnelServiceProtocol::SavedConfiguration& configuration)
{
    // Measured with the limit load() reads with, before the memory copy or the file is touched.
    const QByteArray text = QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact);
    if (text.size() > maxFileBytes)
        return false;
    // Saving what is stored already writes nothing.
    if (load(uid) == configuration)
        return true;
    // What the file holds after a failed write is read again when next asked for.
    m_known.remove(uid);
    if (!Files::makePrivateDirectory(m_directory) || !Files::writeBytes(text, pathFor(uid), Files::ownerOnly))
        return false;
    m_known.insert(uid, configuration);
    return true;
}

void TunnelConfigurationStore::remove(uid_t uid)
{
    m_known.remove(uid);
    QFile::remove(pathFor(uid));
}

} // namespace zarvo
