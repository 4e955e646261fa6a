#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zarvo {
class ExpandableCard;
}

// The pieces the settings cards share.
namespace zarvo::SettingsParts {

// Shown in place of "Saved" when a setting could not be stored.
QString notSavedText();

// A switch with its title, already showing `checked`.
QCheckBox* toggle(const QString& title, bool checked, const QString& name, QWidget* parent, qreal size = 11);
// Sets the switch without firing its change handler.
void setQuietly(QCheckBox& toggle, bool checked);
// Text that explains, wrapping at the full width of the card.
QLabel* note(const QString& content, qreal size, const QColor& colour, const QString& name, QWidget* parent,
    QFont::Weight weight = QFont::Normal);
// A label on the leading edge and its value on the trailing one.
QWidget* labelValue(const QString& label, const QString& value, QWidget* parent, const QString& name);
// A group of rows shown and hidden together, as wide as the card.
QWidget* group(const QString& name, QWidget* parent);
// A push button at its natural size in the theme's font.
QPushButton* button(const QString& title, QWidget* parent, const QString& name);
// A column of rows, 6 points apart, added to the card's content; rows added to it later show in the card.
QVBoxLayout* section(QWidget* parent, const QString& name, ExpandableCard& card);
// A divider with 2 points above and below.
QWidget* spacedDivider(QWidget* parent);

} // namespace zarvo::SettingsParts
