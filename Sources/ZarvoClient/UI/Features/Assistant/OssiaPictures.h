#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace zarvo {

// The mark's pictures, each read from disk once and shared by every mark of the process.
class OssiaPictures final
{
public:
    using Loader = std::function<QImage(const QString& path)>;

    // Folders are tried in order; a file there that does not decode falls through to the next.
    explicit OssiaPictures(QStringList folders, Loader loader = &OssiaPictures::readFile);

    // The resource folder, then the source tree's resources for a program started elsewhere.
    static OssiaPictures& shared();

    // "icons/ossia/<name>.png"; an empty image, not remembered, when no folder has a readable one.
    QImage image(const QString& name);

private:
    static QImage readFile(const QString& path);

    QStringList m_folders;
    Loader m_loader;
    QHash<QString, QImage> m_cache;
};

} // namespace zarvo
