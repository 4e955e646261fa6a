#include "ZarvoPlatform/HelperRegistrationError.h"

namespace zarvo {

QString HelperRegistrationError::description() const
{
    switch (code) {
    case Code::notStarted:
        return detail;
    case Code::timedOut:
        return QStringLiteral("systemctl did not finish in time");
    case Code::failed:
        return detail.isEmpty() ? QStringLiteral("systemctl failed") : detail;
    case Code::noApprovalPrompt:
        return QStringLiteral("no administrator prompt could open: pkexec is not installed");
    }
    return detail;
}

} // namespace zarvo
