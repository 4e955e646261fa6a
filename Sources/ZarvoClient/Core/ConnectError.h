#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// Why a connect did not start a tunnel; description() is the text the user sees.
struct ConnectError
{
    enum class Code {
        helperUnavailable, // detail: the failure's own text
        systemExtensionNeedsApproval,
        configMissing,
        tunnelServiceMissing, // the tunnel service is not installed or not running; every view says it so
    };
    Code code;
    std::optional<QString> detail;

    QString description() const;
    bool operator==(const ConnectError&) const = default;
};

} // namespace zarvo
