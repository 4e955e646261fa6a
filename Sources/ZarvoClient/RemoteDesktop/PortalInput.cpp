#include "ZarvoClient/RemoteDesktop/PortalInput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <utility>

namespace zarvo {

namespace {

// RDP's pointer and keyboard flag bits.
constexpr int pointerWheelNegative = 0x0100;
constexpr int pointerWheel = 0x0200;
constexpr int pointerMove = 0x0800;
constexpr int pointerDown = 0x8000;
constexpr int keyExtended = 0x0100;
constexpr int keyRelease = 0x8000;

// RDP's three buttons and the Linux codes of left, right and middle.
constexpr std::array<std::pair<int, int>, 3> pointerButtons { { { 0x1000, 0x110 }, { 0x2000, 0x111 },
    { 0x4000, 0x112 } } };

// Scan codes after the 0xE0 prefix and their Linux codes; a plain scan code below 0x59 is its own Linux code.
constexpr std::array<std::pair<int, int>, 18> extendedKeys { { { 0x1C, 96 }, { 0x1D, 97 }, { 0x35, 98 }, { 0x37, 99 },
    { 0x38, 100 }, { 0x47, 102 }, { 0x48, 103 }, { 0x49, 104 }, { 0x4B, 105 }, { 0x4D, 106 }, { 0x4F, 107 },
    { 0x50, 108 }, { 0x51, 109 }, { 0x52, 110 }, { 0x53, 111 }, { 0x5B, 125 }, { 0x5C, 126 }, { 0x5D, 127 } } };
constexpr int plainKeys = 0x59;

int linuxKey(int scancode, bool extended)
{
    if (!extended)
        return scancode > 0 && scancode < plainKeys ? scancode : 0;
    for (const auto& [scan, code] : extendedKeys) {
        if (scan == scancode)
            return code;
    }
    return 0;
}

} // namespace

QList<PortalInput> portalInputs(const QByteArray& line)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString type = event.value(QLatin1String("type")).toString();
    const QJsonValue flagsValue = event.value(QLatin1String("flags"));
    if (!flagsValue.isDouble())
        return {};
    const int flags = flagsValue.toInt();
    QList<PortalInput> inputs;
    if (type == QLatin1String("mouse")) {
        const QJsonValue x = event.value(QLatin1String("x"));
        const QJsonValue y = event.value(QLatin1String("y"));
        if (!x.isDouble() || !y.isDouble())
            return {};
        if (flags & pointerWheel) {
            // RDP turns up with positive rotation; the portal scrolls down with positive steps.
            inputs << PortalInput { PortalInput::Kind::scroll, 0, 0, 0, false, flags & pointerWheelNegative ? 1 : -1 };
            return inputs;
        }
        const bool anyButton
            = std::ranges::any_of(pointerButtons, [flags](const auto& button) { return flags & button.first; });
        if (flags & pointerMove || anyButton)
            inputs << PortalInput { PortalInput::Kind::pointerMotion, x.toDouble(), y.toDouble() };
        for (const auto& [bit, code] : pointerButtons) {
            if (flags & bit)
                inputs << PortalInput { PortalInput::Kind::button, 0, 0, code, (flags & pointerDown) != 0 };
        }
        return inputs;
    }
    if (type == QLatin1String("keyboard")) {
        const QJsonValue scancode = event.value(QLatin1String("scancode"));
        if (!scancode.isDouble())
            return {};
        if (const int code = linuxKey(scancode.toInt() & 0xFF, flags & keyExtended))
            inputs << PortalInput { PortalInput::Kind::key, 0, 0, code, (flags & keyRelease) == 0 };
    }
    return inputs;
}

} // namespace zarvo
