#pragma once

// What screen readers are told of the client's plain widgets where Qt's own answer misleads: a plain widget
// that is a window is a frame (Qt calls it a client area, which a desktop reads as filler), and a page that
// hands its focus to one of its controls is not itself the focused object (the control is). Installed once for
// the whole application, before any window shows.
namespace zarvo::WindowRoles {

void install();

} // namespace zarvo::WindowRoles
