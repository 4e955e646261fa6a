#pragma once

#include <QString>

namespace zarvo::EntriesChangedSignal {

// Tells the client on the session bus that a widget's entries changed:
// com.tessarivane.zarvo.widgetEntriesChanged(widgetId) on /com/tessarivane/zarvo. Without a bus nothing is
// sent; the change is on disk either way.
void send(const QString& widgetId);

} // namespace zarvo::EntriesChangedSignal
