#pragma once

#include <QString>

// Outside text (company names, e-mail addresses, device ids, file names from peers) that becomes part of a
// path must be exactly one component, so it can never climb out of or across the data root.
namespace zarvo::PathComponent {

// Not empty, not "." or "..", and no "/" or NUL anywhere.
bool isSafe(const QString& text);

} // namespace zarvo::PathComponent
