#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The small text-file operations the client uses for its own state.
// No locking here: callers sharing a file serialise their own calls.
namespace zarvo::Files {

// Replaces the file atomically (a reader sees the old or the new content, never a mix), creating the
// parent folder when missing. Given permissions apply to the new content before any byte is written.
// Returns false when the file could not be written; most callers may ignore that.
bool writeText(
    const QString& text, const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);
bool writeBytes(
    const QByteArray& bytes, const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Writes every byte to an open descriptor, resuming after interruptions; false when the descriptor refuses.
bool writeAll(int descriptor, QByteArrayView bytes);

// Why a file was not read.
struct ReadError
{
    enum class Code {
        missing,
        unreadable,
        tooLarge,
    };

    Code code;

    QString description() const;
    bool operator==(const ReadError&) const = default;
};

// The whole file, refused when it holds more than maxBytes.
std::expected<QByteArray, ReadError> readBytes(const QString& path, qint64 maxBytes);

// The first bytes of a file, and whether there were more.
struct Head
{
    QByteArray bytes;
    bool cut = false;
};
// At most maxBytes of the file, for files any size of which is to be looked at (never tooLarge).
std::expected<Head, ReadError> readHead(const QString& path, qint64 maxBytes);

// The file a path leads to: the same whatever path or mount shows it.
struct Node
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const Node&) const = default;
};
inline size_t qHash(const Node& node, size_t seed = 0)
{
    return qHashMulti(seed, node.device, node.inode);
}
// The file the path leads to, links followed; none when it cannot be reached.
std::optional<Node> node(const QString& path);

// Owner read and write only, for secret files.
inline constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Appends the text and a line feed, creating the parent folder and the file when missing.
// An existing file is only ever appended to; a line that cannot be written is dropped.
void appendLine(const QString& text, const QString& path);

// The last `limit` lines, oldest first, reading at most limit x 512 bytes from the end of the file.
// A file ending in a line feed yields an empty last element. Missing file or limit 0: empty list.
// A window that starts inside a line drops that cut piece; bytes that are not UTF-8 are replaced.
QStringList lastLines(const QString& path, int limit);

// "True"/"False" flag files: read trimmed and case-insensitively; "true", "1", "yes" and "on" are true,
// anything else false; a missing, unreadable, blank or oversized (over 4 KiB) file gives the default.
bool readBoolPreference(const QString& path, bool defaultValue);
// False when the file could not be written.
bool writeFlag(const QString& path, bool value);

// Deletes a file or folder tree that lies strictly inside root, following no links: a link is removed
// itself, never what it points to. Anything outside root (after resolving the links above the target) is
// left alone. True when nothing is left at path.
bool removeTreeInside(const QString& path, const QString& root);

// Creates the directory and any missing parents, each new one with mode 0700; existing ones keep theirs.
bool makePrivateDirectory(const QString& path);

} // namespace zarvo::Files
