#include "ZarvoVaultHost/Core/NativeMessageFraming.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zarvo::NativeMessageFraming {

namespace {

HostError invalid(const char* text)
{
    return { HostError::Code::invalidMessage, QString::fromLatin1(text) };
}

HostError systemError(const char* what, int error)
{
    return { HostError::Code::system,
        QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error))) };
}

// Reads up to `length` bytes, asking only for what is still missing; fewer at the end of input.
std::expected<QByteArray, HostError> readUpTo(int descriptor, qsizetype length)
{
    QByteArray bytes(length, '\0');
    qsizetype got = 0;
    while (got < length) {
        const ssize_t count = ::read(descriptor, bytes.data() + got, static_cast<size_t>(length - got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(systemError("Reading the native message", errno));
        if (count == 0)
            break;
        got += count;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

std::expected<QByteArray, HostError> encode(const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (json.size() > static_cast<qsizetype>(largestMessage))
        return std::unexpected(invalid("Native message is too large."));
    const quint32 length = static_cast<quint32>(json.size());
    QByteArray frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    return frame + json;
}

std::expected<std::optional<QJsonObject>, HostError> read(int descriptor)
{
    quint32 length = 0;
    const auto header = readUpTo(descriptor, sizeof length);
    if (!header)
        return std::unexpected(header.error());
    if (header->isEmpty())
        return std::nullopt;
    if (header->size() < static_cast<qsizetype>(sizeof length))
        return std::unexpected(invalid("Incomplete native message."));
    std::memcpy(&length, header->constData(), sizeof length);
    if (length == 0 || length > largestMessage)
        return std::unexpected(invalid("Invalid native message size."));

    const auto body = readUpTo(descriptor, static_cast<qsizetype>(length));
    if (!body)
        return std::unexpected(body.error());
    if (body->size() < static_cast<qsizetype>(length))
        return std::unexpected(invalid("Incomplete native message."));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(HostError { HostError::Code::system,
            QStringLiteral("Native message is not valid JSON: %1 at offset %2.")
                .arg(error.errorString())
                .arg(error.offset) });
    if (!document.isObject())
        return std::unexpected(invalid("Native message must be a JSON object."));
    return document.object();
}

std::expected<void, HostError> writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count
            = ::write(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(systemError("Writing the reply", errno));
        written += count;
    }
    return {};
}

} // namespace zarvo::NativeMessageFraming
