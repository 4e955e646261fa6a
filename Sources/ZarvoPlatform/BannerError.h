#pragma once

#include <QString>

namespace zarvo {

// Why banners cannot be shown, or one was not.
struct BannerError
{
    enum class Code {
        noSessionBus, // detail: the bus's reason
        unavailable, // no notification service answers on the bus; detail: the bus's text
        rejected, // the service answered with an error; detail: its text
        switchedOff, // the person switched desktop notifications off in the client's settings
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const BannerError&) const = default;
};

} // namespace zarvo
