#pragma once

#include "ZarvoClient/Core/Severity.h"

#include <QString>

#include <optional>

namespace zarvo {

// What the newest tunnel-log lines mean: the status to publish, a short problem text, a command for the
// connection runtime, an event word for the management socket and a notification for the user.
struct LogClassification final
{
    QString status;
    std::optional<QString> issueMessage;
    std::optional<QString> action;
    std::optional<QString> socketEvent;
    std::optional<Severity> notifySeverity;
    std::optional<QString> notifyMessage;

    bool operator==(const LogClassification&) const = default;
};

} // namespace zarvo
