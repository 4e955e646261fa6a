#pragma once

class QAccessibleInterface;

namespace zarvo::AccessibleOverride {

// Makes `replacement` what screen readers see of its widget, in place of the interface Qt would make for its
// class (or one installed before); the interface goes with the widget.
void install(QAccessibleInterface* replacement);

} // namespace zarvo::AccessibleOverride
