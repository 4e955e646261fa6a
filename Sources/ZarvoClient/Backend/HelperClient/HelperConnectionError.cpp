/*
 * Gives each connection failure one line of text, either fixed or taken from the detail.
 */
#include "ZarvoClient/Backend/HelperClient/HelperConnectionError.h"

namespace zarvo {

QString HelperConnectionError::description() const
{
    switch (code) {
    case Code::unusableSocketPath:
        return QStringLiteral("No such socket: the helper's socket path is unusable");
    // The detail is the whole text here, so whoever builds such an error has to fill it in.
    case Code::unreachable:
    case Code::refused:
    case Code::requestTooLarge:
        return detail;
    case Code::interrupted:
        return QStringLiteral("The connection to the helper was interrupted");
    case Code::malformedFrame:
        return detail.isEmpty() ? QStringLiteral("The helper sent a malformed frame")
                                : QStringLiteral("The helper sent a malformed frame: ") + detail;
    case Code::timedOut:
        return QStringLiteral("The helper did not answer in time");
    }
    // Reached only when the code holds none of the listed values.
    return detail;
}

} // namespace zarvo
