#pragma once

#include <QString>

#include <cstdint>

namespace zarvo {

// The failure of a post-quantum operation. The description is what callers show or log.
class CryptoError final
{
public:
    enum class Code {
        Unavailable, // no usable library, entry point or algorithm; the text is the loader's summary
        OperationFailed, // a library call returned a non-zero status
        MalformedPayload, // input of the wrong shape (wrong key length, damaged encrypted data)
    };

    static CryptoError unavailable(QString summary);
    static CryptoError operationFailed(QString function, std::int32_t status);
    static CryptoError malformedPayload(QString text);

    Code code() const { return m_code; }
    // The summary, the function name or the payload text, as given.
    const QString& text() const { return m_text; }
    std::int32_t status() const { return m_status; }
    // Unavailable and MalformedPayload: the text. OperationFailed: "<function> failed (rc=<status>)".
    QString description() const;

private:
    CryptoError(Code code, QString text, std::int32_t status);

    Code m_code;
    QString m_text;
    std::int32_t m_status;
};

} // namespace zarvo
