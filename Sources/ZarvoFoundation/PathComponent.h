#pragma once

#include <QString>
#include <QStringView>

namespace zarvo::PathComponent {

// Outside text may become one folder or file name only when it cannot leave its folder: not empty,
// not "." or "..", no "/" and no NUL.
bool isSafe(QStringView name);

} // namespace zarvo::PathComponent
