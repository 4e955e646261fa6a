#include "ZarvoClient/UI/Components/AccessibleOverride.h"

#include <QAccessible>

namespace zarvo::AccessibleOverride {

void install(QAccessibleInterface* replacement)
{
    // The widgets' own factory answers first for their classes, so the replacement goes into Qt's cache.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(replacement->object()))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::registerAccessibleInterface(replacement);
}

} // namespace zarvo::AccessibleOverride
