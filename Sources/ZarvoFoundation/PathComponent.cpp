#include "ZarvoFoundation/PathComponent.h"

namespace zarvo::PathComponent {

bool isSafe(QStringView name)
{
    return !name.isEmpty() && name != QLatin1StringView(".") && name != QLatin1StringView("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

} // namespace zarvo::PathComponent
