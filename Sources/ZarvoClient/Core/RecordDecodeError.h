#pragma once

#include <QString>

namespace zarvo {

// Why a JSON object could not be read back as a record.
enum class RecordDecodeError {
    missingKey,
    wrongType,
};

QString description(RecordDecodeError error);

} // namespace zarvo
