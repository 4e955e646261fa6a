#include "ZarvoClient/Backend/Management/EnrollmentError.h"

#include "ZarvoFoundation/SystemSettings.h"

namespace zarvo {

QString EnrollmentError::description() const
{
    switch (code) {
    case Code::rejected:
        return QStringLiteral("Enrollment was refused: ") + detail;
    case Code::transport:
        return QStringLiteral("Enrollment could not complete: ") + detail;
    case Code::badCompany:
        return QStringLiteral("That company name could not be turned into a server address.");
    case Code::duplicateAccount:
        return QStringLiteral("This account is already registered on this server.");
    case Code::missingKey:
        return QStringLiteral("Enrollment was refused (%1): this computer has no pre-registration key. Ask your "
                              "administrator to set preregistration_key in %2.")
            .arg(detail, SystemSettings::path());
    case Code::keys:
    case Code::store:
    case Code::network:
        return detail;
    }
    return detail;
}

} // namespace zarvo
