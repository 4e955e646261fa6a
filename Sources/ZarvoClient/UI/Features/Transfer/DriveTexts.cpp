#include "ZarvoClient/UI/Features/Transfer/DriveTexts.h"

#include <charconv>

namespace zarvo::DriveTexts {

QString size(double gigabytes)
{
    // Not printf: the user's locale must not turn the full stop into a comma.
    char text[400];
    const auto end
        = std::to_chars(text, text + sizeof text, gigabytes, std::chars_format::fixed, gigabytes >= 100 ? 0 : 1);
    return QString::fromLatin1(text, end.ptr - text) + QStringLiteral(" GB");
}

QString label(const std::optional<DriveUsage>& usage)
{
    if (!usage)
        return QStringLiteral("Access Company Drive");
    return QStringLiteral("Access Company Drive (") + size(usage->usedGB) + QStringLiteral(" / ") + size(usage->totalGB)
        + QLatin1Char(')');
}

QString userName(const std::optional<SelectedProfile>& profile, const std::optional<AccountRecord>& account)
{
    if (!profile)
        return account ? account->email : QString();
    if (!profile->name.isEmpty())
        return profile->name;
    const qsizetype slash = profile->profile.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = profile->profile.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? profile->profile.left(dot) : profile->profile;
}

} // namespace zarvo::DriveTexts
