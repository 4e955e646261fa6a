#include "ZarvoClient/Security/Protection/ContentDigest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

namespace zarvo::ContentDigest {

std::optional<QString> ofFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString identifier(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace zarvo::ContentDigest
