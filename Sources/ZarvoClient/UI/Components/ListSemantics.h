#pragma once

class QWidget;

// A column of rows made of widgets, as a screen reader and the keyboard know a list: the column is a list, each
// row an entry of it, and Up and Down move the focus from a control in one row to the first control of the row
// above or below, as in any list of the desktop. Tab still walks every control.
namespace zarvo::ListSemantics {

// Makes `list` a list whose entries are the rows inside it marked with markRow.
void makeList(QWidget* list);
// `row` is an entry of the list it lies in.
void markRow(QWidget* row);

} // namespace zarvo::ListSemantics
