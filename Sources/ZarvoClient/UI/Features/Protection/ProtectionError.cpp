#include "ZarvoClient/UI/Features/Protection/ProtectionError.h"

namespace zarvo {

QString ProtectionError::description() const
{
    switch (code) {
    case Code::refused:
        return refusal ? refusal->description() : QStringLiteral("The action could not be done. Try again.");
    case Code::processNotEnded:
        return QStringLiteral("The process could not be ended.");
    case Code::processNotResumed:
        return QStringLiteral("The process could not be resumed.");
    case Code::notTrusted:
        return QStringLiteral("This file was no longer on the list.");
    }
    return {};
}

} // namespace zarvo
