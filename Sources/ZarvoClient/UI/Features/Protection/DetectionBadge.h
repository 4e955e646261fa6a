#pragma once

#include <QColor>
#include <QString>

class QVBoxLayout;
class QWidget;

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

// The finding's severity dot at the height of its row's first line, for the row's leading edge.
QVBoxLayout* severityDot(const QString& severity, QWidget* row);

} // namespace DetectionBadge

// First letter of each word upper case, the rest lower case.
QString capitalisedWords(const QString& text);

} // namespace zarvo
