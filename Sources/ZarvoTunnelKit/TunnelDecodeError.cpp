#include "ZarvoTunnelKit/TunnelDecodeError.h"

namespace zarvo {

QString description(TunnelDecodeError error)
{
    switch (error) {
    case TunnelDecodeError::tooLarge:
        return QStringLiteral("The data is larger than allowed.");
    case TunnelDecodeError::notJson:
        return QStringLiteral("The data is not valid JSON.");
    case TunnelDecodeError::notAnObject:
        return QStringLiteral("The JSON value is not an object.");
    case TunnelDecodeError::missingKey:
        return QStringLiteral("A required key is missing.");
    case TunnelDecodeError::wrongType:
        return QStringLiteral("A key holds a value of the wrong type.");
    }
    return {};
}

} // namespace zarvo
