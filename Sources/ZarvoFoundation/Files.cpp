#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::Files {

namespace {

constexpr qint64 bytesPerLine = 512;
// Far more than any flag word: a larger file is not a flag.
constexpr qint64 maxFlagBytes = 4096;

void makeParentDirectory(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
}

bool isDirectory(const QByteArray& path)
{
    struct stat status
    {
    };
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Parents first, only when the directory itself cannot be made: a directory that exists costs one call.
bool makeDirectoryTree(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno == EEXIST)
        return isDirectory(path);
    const qsizetype slash = path.lastIndexOf('/');
    if (errno != ENOENT || slash <= 0 || !makeDirectoryTree(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || (errno == EEXIST && isDirectory(path));
}

bool isUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

bool writeBytes(const QByteArray& bytes, const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    makeParentDirectory(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file is still empty here, so the content never exists with wider permissions.
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return false;
    }
    // Small writes wait in Qt's buffer, and commit() does not report a failed final write: flush first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeText(const QString& text, const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    return writeBytes(text.toUtf8(), path, permissions);
}

bool writeAll(int descriptor, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

QString ReadError::description() const
{
    switch (code) {
    case Code::missing:
        return QStringLiteral("The file does not exist.");
    case Code::unreadable:
        return QStringLiteral("The file could not be read.");
    case Code::tooLarge:
        return QStringLiteral("The file is larger than expected.");
    }
    return {};
}

std::expected<Head, ReadError> readHead(const QString& path, qint64 maxBytes)
{
    // Plain calls: the root services read a few /proc files for every connection.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(
            ReadError { errno == ENOENT || errno == ENOTDIR ? ReadError::Code::missing : ReadError::Code::unreadable });
    // One byte more than allowed tells a file at the limit from a larger one, whatever its size claims.
    QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(maxBytes + 1, 4096)), Qt::Uninitialized);
    qsizetype used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > maxBytes)
                break;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes + 1, qint64(used) * 2)));
        }
        const ssize_t count = ::read(descriptor, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return std::unexpected(ReadError { ReadError::Code::unreadable });
        }
        if (count == 0)
            break;
        used += count;
    }
    ::close(descriptor);
    const bool cut = used > maxBytes;
    bytes.truncate(cut ? static_cast<qsizetype>(maxBytes) : used);
    return Head { std::move(bytes), cut };
}

std::expected<QByteArray, ReadError> readBytes(const QString& path, qint64 maxBytes)
{
    auto head = readHead(path, maxBytes);
    if (!head)
        return std::unexpected(head.error());
    if (head->cut)
        return std::unexpected(ReadError { ReadError::Code::tooLarge });
    return std::move(head->bytes);
}

std::optional<Node> node(const QString& path)
{
    struct stat status
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Node { static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino) };
}

bool removeTreeInside(const QString& path, const QString& root)
{
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!cleanPath.startsWith(cleanRoot + QLatin1Char('/')))
        return false;
    const QFileInfo target(cleanPath);
    if (!target.exists() && !target.isSymLink())
        return true;
    // A link among the target's parents could lead anywhere: judge where the parent really is.
    const QString realParent = QFileInfo(target.absolutePath()).canonicalFilePath();
    const QString realRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (realRoot.isEmpty() || (realParent != realRoot && !realParent.startsWith(realRoot + QLatin1Char('/'))))
        return false;
    if (target.isSymLink() || !target.isDir())
        return QFile::remove(cleanPath);
    // Qt removes links found inside the tree as links, without descending into them.
    return QDir(cleanPath).removeRecursively();
}

void appendLine(const QString& text, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::Append)) {
        makeParentDirectory(path);
        if (!file.open(QIODevice::Append))
            return;
    }
    file.write(text.toUtf8() + '\n');
}

QStringList lastLines(const QString& path, int limit)
{
    if (limit <= 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const qint64 start = size - std::min(size, limit * bytesPerLine);
    // One byte more in front tells whether the window starts on a whole line.
    const qint64 lead = start > 0 ? 1 : 0;
    if (!file.seek(start - lead))
        return {};
    // The window as sized above, even when a writer appends meanwhile (the tunnel log grows as it is read).
    QByteArray bytes = file.read(size - start + lead);
    if (bytes.size() <= lead)
        return {};
    if (lead > 0) {
        // A window inside a line may also start inside a multi-byte character: it starts after the first
        // line break, or, when the window is all one line, after the cut character.
        const qsizetype lineBreak = bytes.indexOf('\n');
        qsizetype from = lineBreak + 1;
        if (lineBreak < 0) {
            from = lead;
            while (from < bytes.size() && isUtf8Continuation(bytes.at(from)))
                ++from;
        }
        bytes = bytes.mid(from);
    }
    // Leniently: a byte that is not UTF-8 shows as a replacement character and never costs the lines.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - limit));
}

bool readBoolPreference(const QString& path, bool defaultValue)
{
    const QString value = QString::fromUtf8(readBytes(path, maxFlagBytes).value_or(QByteArray())).trimmed().toLower();
    if (value.isEmpty())
        return defaultValue;
    return value == u"true" || value == u"1" || value == u"yes" || value == u"on";
}

bool writeFlag(const QString& path, bool value)
{
    return writeText(value ? QStringLiteral("True") : QStringLiteral("False"), path);
}

bool makePrivateDirectory(const QString& path)
{
    return makeDirectoryTree(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

} // namespace zarvo::Files
