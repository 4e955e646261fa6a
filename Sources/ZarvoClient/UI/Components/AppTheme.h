#pragma once

#include <QPalette>
#include <QString>

class QApplication;

// The client's look on every control the window shows, set once for the whole application at start-up: a
// style that draws check boxes as switches and buttons in the theme's colours, the dark palette every
// control and dialog takes, the theme's font for text and fields alike, and the one application style sheet
// (thin dark scroll bars, transparent scroll areas over the shell).
namespace zarvo::AppTheme {

QPalette palette();
QString styleSheet();
// Applies the style, the palette, the font and the style sheet; call before any window is made.
void apply(QApplication& application);

} // namespace zarvo::AppTheme
