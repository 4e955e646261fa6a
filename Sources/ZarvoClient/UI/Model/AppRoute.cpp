#include "ZarvoClient/UI/Model/AppRoute.h"

#include "ZarvoClient/Core/L10n.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {
constexpr std::array<std::pair<AppPage, const char*>, 6> words { {
    { AppPage::network, "network" },
    { AppPage::profile, "profile" },
    { AppPage::files, "files" },
    { AppPage::widgets, "widgets" },
    { AppPage::settings, "settings" },
    { AppPage::notifications, "notifications" },
} };
} // namespace

QString rawValue(AppPage page)
{
    for (const auto& [candidate, word] : words) {
        if (candidate == page)
            return QString::fromLatin1(word);
    }
    return {};
}

std::optional<AppPage> appPageFromRawValue(const QString& text)
{
    for (const auto& [page, word] : words) {
        if (text == QLatin1String(word))
            return page;
    }
    return std::nullopt;
}

QString title(AppPage page)
{
    return L10n::text(QStringLiteral("nav.") + rawValue(page));
}

} // namespace zarvo
