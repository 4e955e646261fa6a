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
        hostStartFailed
    };

    Code code;
    std::optional<QString> detail;

    QString description() const;
};

} // namespace zarvo
