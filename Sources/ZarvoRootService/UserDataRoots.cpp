#include "ZarvoRootService/UserDataRoots.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <vector>

namespace zarvo {

UserDataRoots::UserDataRoots(QString baseOverride)
    : m_baseOverride(std::move(baseOverride))
{
}

std::optional<QString> UserDataRoots::rootFor(uid_t uid) const
{
    if (!m_baseOverride.isEmpty())
        return QDir::cleanPath(m_baseOverride + QLatin1Char('/') + QString::number(uid));
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return std::nullopt;
    return QDir::cleanPath(QFile::decodeName(found->pw_dir) + QLatin1Char('/') + QLatin1String(relativeRoot));
}

} // namespace zarvo
