#pragma once

#include <QString>

namespace zarvo {

// Why a service's unit could not be enabled or disabled; description() is the system's reason.
struct HelperRegistrationError
{
    enum class Code {
        notStarted, // systemctl could not be run; detail: why
        timedOut,
        failed, // detail: what systemctl printed
        noApprovalPrompt, // the program that asks for an administrator could not be started
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const HelperRegistrationError&) const = default;
};

} // namespace zarvo
