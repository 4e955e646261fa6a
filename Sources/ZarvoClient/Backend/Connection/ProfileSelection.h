#pragma once

#include <QString>

#include <optional>

namespace zarvo::Profiles {

// The profile the user chose, kept as six text lines in the selection file.
struct Selection final
{
    QString email;
    QString companyid;
    QString licenseid;
    QString commonname;
    QString profile;
    QString profileType;

    bool operator==(const Selection&) const = default;
};

// Fewer than four lines or an empty first line: no selection. A missing fifth line gives an empty
// profile name, a missing sixth the type "legacy". A file over maxSelectionBytes is none.
std::optional<Selection> loadSelection();
inline constexpr qint64 maxSelectionBytes = 64 * 1024;

// Values are written unchanged, one a line; callers pass record values, which hold no line breaks.
void writeSelection(const Selection& selection);

} // namespace zarvo::Profiles
