#pragma once

#include "ZarvoClient/Core/TransferConsentPrompt.h"
#include "ZarvoClient/UI/Features/Transfer/TransferModal.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The question about an incoming file: who sends what and how large, a warning for a sender behind another
// gateway, the folder it will be saved in (changeable, and then the default for later transfers), and
// Accept or Decline.
namespace zarvo::TransferConsentOverlay {

// A decline never carries a folder; an accept carries the folder shown.
using Answer = std::function<void(bool accepted, const std::optional<QString>& folder)>;
// Keeps a folder the person picked as the save folder from now on, whatever the answer.
using Remember = std::function<void(const QString& folder)>;
// Whether files can be saved in the folder, found off the GUI thread.
using CheckFolder = std::function<QFuture<bool>(const QString& folder)>;

// Accept answers once `check` finds the folder usable; otherwise the overlay says so and waits.
TransferModal* make(const TransferConsentPrompt& prompt, const QString& folder, Answer answer, Remember remember,
    CheckFolder check, QWidget* parent = nullptr);

} // namespace zarvo::TransferConsentOverlay
