#pragma once

#include <QPalette>

// The client's look on every control the window shows, set once for the whole application at start-up: a
// style that draws check boxes as switches, buttons in the theme's colours and thin scroll bars without arrows,
// and lets scroll areas show the shell behind them; the dark palette every control and dialog takes; the
// theme's font for text and fields alike. Return presses the focused button, as Space does. Every control with
// the keyboard's focus shows the one focus ring, whether the focus came by key, by mouse or from the program: a
// 2-pixel line of the pale accent just inside its edge, at 3:1 or more against every background the client has.
namespace zarvo::AppTheme {

QPalette palette();
// Applies the style, the palette and the font; call once the application is made, before any window is.
void apply();

} // namespace zarvo::AppTheme
