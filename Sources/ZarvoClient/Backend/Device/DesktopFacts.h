#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// What the desktop shows: colour scheme, wallpaper, screens and graphics processors. Blocking; call off
// the GUI thread, except screens(), which only the GUI thread may read (ScreenList keeps them for the others).
namespace zarvo::DesktopFacts {

// "dark" when the desktop portal, else GNOME's settings, prefer a dark scheme; otherwise "light".
QString theme();
// Local file path of the desktop's wallpaper (GNOME's background setting); empty when there is none.
QString wallpaperPath(bool dark);
// One map per screen: "name", "index", "width", "height" (logical pixels), "scale" (float). Empty
// without a GUI application, and on any other thread than the GUI thread.
QVariantList screens();
// Names of the graphics processors: lspci's display controllers, else the kernel drivers of the DRM cards.
QStringList gpus();

// A GLib variant's text as gsettings prints a string ('it\'s') back to the string; empty for other text.
QString gsettingsString(const QString& printed);
// "Vendor Device" of each display controller in `lspci -mm` output.
QStringList gpuNamesFromLspci(const QString& output);

} // namespace zarvo::DesktopFacts
