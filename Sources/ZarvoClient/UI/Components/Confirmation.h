#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace zarvo::Confirmation {

// Asks before something that cannot be undone: a window-modal question over `parent` with the destructive
// button `confirmLabel` (object name "confirm") and "Cancel" (the default, "cancel"). `confirmed` runs only when
// the user chose the destructive button. The question closes itself; it is found by `name` while shown.
QMessageBox* ask(QWidget* parent, const QString& name, const QString& question, const QString& detail,
    const QString& confirmLabel, std::function<void()> confirmed);

} // namespace zarvo::Confirmation
