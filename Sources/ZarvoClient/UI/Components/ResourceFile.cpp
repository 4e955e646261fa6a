#include "ZarvoClient/UI/Components/ResourceFile.h"

#include "ZarvoClient/Core/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo::ResourceFile {

QString path(const QString& relativePath)
{
    const QString bundled = QDir(AppPaths::resources()).filePath(relativePath);
    if (QFileInfo::exists(bundled))
        return bundled;
    return QDir(AppPaths::sourceResources()).filePath(relativePath);
}

} // namespace zarvo::ResourceFile
