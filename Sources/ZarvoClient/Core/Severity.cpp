#include "ZarvoClient/Core/Severity.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {

constexpr std::array<std::pair<Severity, const char16_t*>, 4> severityWords { {
    { Severity::info, u"info" },
    { Severity::success, u"success" },
    { Severity::warning, u"warning" },
    { Severity::error, u"error" },
} };

} // namespace

QString severityWord(Severity severity)
{
    for (const auto& [value, word] : severityWords)
        if (value == severity)
            return QString::fromUtf16(word);
    return {};
}

std::optional<Severity> severityFromWord(QStringView word)
{
    for (const auto& [value, text] : severityWords)
        if (word == QStringView(text))
            return value;
    return std::nullopt;
}

} // namespace zarvo
