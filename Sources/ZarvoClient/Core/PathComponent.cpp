#include "PathComponent.h"

namespace zarvo::PathComponent {

bool isSafe(const QString& text)
{
    if (text.isEmpty() || text == u"." || text == u"..")
        return false;
    return !text.contains(QLatin1Char('/')) && !text.contains(QChar(u'\0'));
}

} // namespace zarvo::PathComponent
