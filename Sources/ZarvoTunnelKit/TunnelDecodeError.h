#pragma once

#include <QString>

namespace zarvo {

// Why a JSON form of a tunnel-kit value could not be read back.
enum class TunnelDecodeError {
    tooLarge,
    notJson,
    notAnObject,
    missingKey,
    wrongType,
};

QString description(TunnelDecodeError error);

} // namespace zarvo
