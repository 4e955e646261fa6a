#pragma once

#include <QString>

#include <optional>

namespace zarvo {

struct RemoteDesktopError
{
    enum class Code {
        invalidBrokerURL,
        plainTransportRefused,
        viewerUnavailable,
        bridgeFailed,
        viewerStartFailed,
        hostUnavailable,
        hostStartFailed,
        relayFailed,
        screenCastDeclined,
        screenCastFailed,
        libraryMissing, // a library of the feature cannot be loaded; the detail says which and what to install
        viewingOnly,
        notShared // the other computer did not begin sharing its screen; the detail says why
    };

    Code code;
    std::optional<QString> detail;

    QString description() const;
};

} // namespace zarvo
