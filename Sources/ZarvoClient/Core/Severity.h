#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zarvo {

// How much a notification matters to the person; ordered from least to most urgent.
enum class Severity {
    info,
    success,
    warning,
    error,
};

// The word the notification log and the assistant's replies carry: "info", "success", "warning", "error".
QString severityWord(Severity severity);
// Exact words only; anything else is no severity.
std::optional<Severity> severityFromWord(QStringView word);

} // namespace zarvo
