#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QCheckBox;
class QLabel;
class QWidget;

// Pieces the settings cards share.
namespace zarvo::SettingsParts {

// Plain text wrapping onto as many lines as it needs.
QLabel* note(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
// A label on the leading edge and its value on the trailing one.
QWidget* labelValue(const QString& label, const QString& value, QWidget* parent, const QString& name);
// An on/off switch in the given state, its title beside it.
QCheckBox* toggle(const QString& title, bool on, qreal size, QWidget* parent, const QString& name);
// A divider with 2 points of space above and below.
QWidget* spacedDivider(QWidget* parent);

} // namespace zarvo::SettingsParts
