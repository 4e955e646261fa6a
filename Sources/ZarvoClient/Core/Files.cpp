#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace zarvo::Files {

namespace {

constexpr qint64 bytesPerLine = 512;

void makeParentDirectory(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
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
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeText(const QString& text, const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    return writeBytes(text.toUtf8(), path, permissions);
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
    if (!file.seek(start))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    // A window that starts inside a multi-byte character would not decode: start at the next line.
    if (start > 0 && isUtf8Continuation(bytes.front())) {
        const qsizetype lineBreak = bytes.indexOf('\n');
        bytes = lineBreak < 0 ? QByteArray() : bytes.mid(lineBreak + 1);
    }
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - limit));
}

bool readBoolPreference(const QString& path, bool defaultValue)
{
    QFile file(path);
    if (!file.exists())
        return defaultValue;
    QString value;
    if (file.open(QIODevice::ReadOnly))
        value = QString::fromUtf8(file.readAll());
    value = value.trimmed().toLower();
    if (value.isEmpty())
        return defaultValue;
    return value == u"true" || value == u"1" || value == u"yes" || value == u"on";
}

void writeFlag(const QString& path, bool value)
{
    writeText(value ? QStringLiteral("True") : QStringLiteral("False"), path);
}

bool makePrivateDirectory(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString current;
    for (const QString& component : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

} // namespace zarvo::Files
