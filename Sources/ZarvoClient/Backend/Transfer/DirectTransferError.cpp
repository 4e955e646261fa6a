/*
 * Builds file errors from errno values and words each code for the user; time-outs and
 * cancellations ignore the detail, so it may stay empty.
 */
#include "ZarvoClient/Backend/Transfer/DirectTransferError.h"

#include <cstring>

namespace zarvo {

DirectTransferError DirectTransferError::fileFailure(int error)
{
    // strerror() answers in the locale's encoding.
    return { Code::file, QString::fromLocal8Bit(std::strerror(error)) };
}

QString DirectTransferError::description() const
{
    switch (code) {
    case Code::socket:
        return QStringLiteral("Transfer failed: ") + detail;
    case Code::rejected:
        return QStringLiteral("The receiver rejected the transfer: ") + detail;
    case Code::timedOut:
        return QStringLiteral("The receiver stopped responding.");
    case Code::cancelled:
        return QStringLiteral("The transfer was cancelled.");
    case Code::file:
        return detail;
    }
    // Reached only by a value outside the enumerators.
    return detail;
}

} // namespace zarvo
