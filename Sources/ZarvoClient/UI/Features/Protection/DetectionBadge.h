#pragma once

#include <QColor>
#include <QString>

namespace zarvo {

// The label and colour of a decided finding's badge, shared by the detections and the scan findings.
namespace DetectionBadge {

struct Resolution
{
    QString label;
    QColor colour;
};

// `action` is compared exactly; an unknown word shows capitalised.
Resolution resolution(const QString& action);

} // namespace DetectionBadge

// First letter of each word upper case, the rest lower case.
QString capitalisedWords(const QString& text);

} // namespace zarvo
