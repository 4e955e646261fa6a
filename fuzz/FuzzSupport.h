#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private data root and settings made before anything resolves them, and an
// application object for the code that wants one.
namespace zarvo::fuzz {

// The folder the process's data lives in, removed at exit.
QString processRoot();

// A property of a parse that must hold: a failed one is a finding like a crash.
void require(bool holds, const char* property);

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace zarvo::fuzz
