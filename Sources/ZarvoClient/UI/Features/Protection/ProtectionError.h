#pragma once

#include "ZarvoClient/Core/OperationError.h"

#include <QString>

#include <optional>

namespace zarvo {

// Why a protection action on a row or a scan did not happen; the description is the line shown under it.
struct ProtectionError
{
    enum class Code {
        refused, // the engine or the scanner said no; `refusal` says why
        processNotEnded,
        processNotResumed,
        notTrusted, // the file was no longer on the trust list
    };
    Code code = Code::refused;
    std::optional<OperationError> refusal;

    static ProtectionError from(const OperationError& error) { return { Code::refused, error }; }
    QString description() const;
    bool operator==(const ProtectionError&) const = default;
};

} // namespace zarvo
