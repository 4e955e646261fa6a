#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <cstdint>

namespace zarvo::test {

// Runs the requests through @noble/post-quantum (tests/pqc/noble.mjs) in one Node.js process and
// answers one object per request; the test fails when Node.js does not answer.
QList<QJsonObject> askNoble(const QJsonArray& requests);

QString hex(const QByteArray& bytes);
QByteArray bytesOf(const QJsonObject& answer, const char* key);

// Byte views of a QByteArray for the C-style entry points.
inline std::uint8_t* data(QByteArray& bytes)
{
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

inline const std::uint8_t* data(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// A reproducible byte pattern for seeds and messages.
inline QByteArray pattern(int length, int multiplier, int offset)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * multiplier + offset);
    return bytes;
}

} // namespace zarvo::test
