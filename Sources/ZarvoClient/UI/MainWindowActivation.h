#pragma once

// Brings the main window back to the front when the client becomes active with no window focused.
namespace zarvo::MainWindowActivation {

// Does nothing while a window of the client is active; otherwise activates and raises the first visible
// window carrying the main window's autosave name, if there is one.
void restoreKeyWindowIfNeeded();

} // namespace zarvo::MainWindowActivation
