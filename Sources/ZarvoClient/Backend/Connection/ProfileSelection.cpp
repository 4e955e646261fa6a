/*
 * Saves the chosen profile as newline-separated values and reads it back by position, so the order
 * of the lines is the file format and must match in both functions. Reading trims each line and
 * tolerates files that end after the fourth; writing ends the last line with a newline too.
 */
#include "ZarvoClient/Backend/Connection/ProfileSelection.h"

#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>
#include <QStringList>

namespace zarvo::Profiles {

std::optional<Selection> loadSelection()
{
    // A larger file is no selection of ours: it is refused, never read cut short.
    const QString text = QString::fromUtf8(
        Files::readBytes(AppPaths::selectedProfileFile(), maxSelectionBytes).value_or(QByteArray()));

    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = TextLines::trimBlanks(line);
    // A missing or refused file arrives here as empty text, which splits into one empty line and
    // so gives no selection.
    if (lines.size() < 4 || lines[0].isEmpty())
        return std::nullopt;

    Selection selection;
    selection.email = lines[0];
    selection.companyid = lines[1];
    selection.licenseid = lines[2];
    selection.commonname = lines[3];
    selection.profile = lines.size() >= 5 ? lines[4] : QString();
    selection.profileType = lines.size() >= 6 ? normalizedProfileType(lines[5]) : legacyType();
    return selection;
}

void writeSelection(const Selection& selection)
{
    const QStringList lines = { selection.email, selection.companyid, selection.licenseid, selection.commonname,
        selection.profile, selection.profileType };
    Files::writeText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), AppPaths::selectedProfileFile());
}

} // namespace zarvo::Profiles
