#pragma once

#include <QByteArray>
#include <QList>

namespace zarvo {

// One event for the desktop portal's remote-desktop session: the pointer moved to (x, y) of the shared monitor, a
// button or key (Linux input-event code) went down or up, or the wheel turned by `steps` (positive: down).
struct PortalInput
{
    enum class Kind { pointerMotion, button, scroll, key };

    Kind kind = Kind::pointerMotion;
    double x = 0;
    double y = 0;
    int code = 0;
    bool pressed = false;
    int steps = 0;

    bool operator==(const PortalInput&) const = default;
};

// The portal events of one line of the viewer's input format ({"type":"mouse","flags":F,"x":X,"y":Y} or
// {"type":"keyboard","flags":F,"scancode":S}, with RDP's flag words and scan codes); none for a line that is not
// one, or a key without a Linux code.
QList<PortalInput> portalInputs(const QByteArray& line);

} // namespace zarvo
