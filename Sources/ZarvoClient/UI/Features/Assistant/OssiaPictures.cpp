/*
 * Finds a named picture in a list of folders, decodes it through a replaceable loader and keeps
 * the result in memory. shared() builds its one instance on first use.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaPictures.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/UI/Components/PngImage.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo {

OssiaPictures::OssiaPictures(QStringList folders, Loader loader)
    : m_folders(std::move(folders))
    , m_loader(std::move(loader))
{
}

OssiaPictures& OssiaPictures::shared()
{
    static OssiaPictures pictures({ AppPaths::resources(), AppPaths::sourceResources() });
    return pictures;
}

QImage OssiaPictures::image(const QString& name)
{
    // A hit doesn't look at the disk, so a file replaced after its first good read isn't noticed.
    if (const auto cached = m_cache.constFind(name); cached != m_cache.constEnd())
        return *cached;
    const QString relative = QStringLiteral("icons/ossia/%1.png").arg(name);
    // as_const keeps the loop from detaching the shared list.
    for (const QString& folder : std::as_const(m_folders)) {
        const QString path = QDir(folder).filePath(relative);
        if (!QFileInfo::exists(path))
            continue;
        const QImage picture = m_loader(path);
        if (!picture.isNull()) {
            // Only a decoded picture is stored, so a name that failed is searched for again on the
            // next call.
            m_cache.insert(name, picture);
            return picture;
        }
    }
    return {};
}

QImage OssiaPictures::readFile(const QString& path)
{
    return PngImage::read(path);
}

} // namespace zarvo
