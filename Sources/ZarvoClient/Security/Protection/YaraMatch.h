#pragma once

#include <QString>

namespace zarvo {

// One rule that matched a scanned file.
struct YaraMatch
{
    QString categoryID;
    QString rule; // "unknown" when the library names none
    QString severity; // YaraEngine::severity(categoryID)
    QString description; // the rule identifier again; rule metadata is not read

    bool operator==(const YaraMatch&) const = default;
};

} // namespace zarvo
