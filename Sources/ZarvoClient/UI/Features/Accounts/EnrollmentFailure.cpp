#include "ZarvoClient/UI/Features/Accounts/EnrollmentFailure.h"

namespace zarvo {

QString EnrollmentFailure::description() const
{
    switch (code) {
    case Code::refused:
        return refusal ? refusal->description() : detail;
    case Code::tunnelNotStopped:
        if (!detail.isEmpty())
            return detail;
        return QStringLiteral("The VPN is still disconnecting. The new account was not selected.");
    }
    return detail;
}

} // namespace zarvo
