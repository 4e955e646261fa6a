#pragma once

#include "ZarvoClient/UI/Components/ConnectionState.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// The rules behind the Widgets page's rows, apart from the view.
namespace zarvo::WidgetRows {

// Remote desktop never; the assistant while either of its policy flags is set; every other widget always.
bool isListed(const WidgetDescriptor& widget, bool ossiaEnabled, bool ossiaEverGranted);
// The listed widgets in registry order.
QList<WidgetDescriptor> listed(bool ossiaEnabled, bool ossiaEverGranted);

// The widget needs the VPN and the VPN is not connected.
bool isBlocked(const WidgetDescriptor& widget, ConnectionState state);
// "Open" and the on/off button; the other controls of a row stay usable while it is blocked.
bool canSwitchOrOpen(const WidgetDescriptor& widget, ConnectionState state);

// The stored "zarvo.widgets.active": a list of strings, unknown ids included; anything else is empty.
QStringList activeFromSetting(const QVariant& stored);

} // namespace zarvo::WidgetRows
