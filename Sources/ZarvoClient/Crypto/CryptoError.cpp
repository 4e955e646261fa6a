#include "ZarvoClient/Crypto/CryptoError.h"

namespace zarvo {

CryptoError::CryptoError(Code code, QString text, std::int32_t status)
    : m_code(code)
    , m_text(std::move(text))
    , m_status(status)
{
}

CryptoError CryptoError::unavailable(QString summary)
{
    return CryptoError(Code::Unavailable, std::move(summary), 0);
}

CryptoError CryptoError::operationFailed(QString function, std::int32_t status)
{
    return CryptoError(Code::OperationFailed, std::move(function), status);
}

CryptoError CryptoError::malformedPayload(QString text)
{
    return CryptoError(Code::MalformedPayload, std::move(text), 0);
}

QString CryptoError::description() const
{
    if (m_code == Code::OperationFailed)
        return m_text + QStringLiteral(" failed (rc=") + QString::number(m_status) + QLatin1Char(')');
    return m_text;
}

} // namespace zarvo
