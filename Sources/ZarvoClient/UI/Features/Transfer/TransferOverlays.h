#pragma once

#include "ZarvoClient/Core/TransferProgress.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Features/Transfer/TransferModal.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace zarvo {

// The bar, percentage and amounts of a running transfer; without a usable total, a busy indicator and a
// line saying the file is on its way.
class TransferProgressBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferProgressBlock)

public:
    explicit TransferProgressBlock(const std::optional<TransferProgress>& progress, QWidget* parent = nullptr);

    void setProgress(const std::optional<TransferProgress>& progress);
    // Whole per cent, never rounded up; none while indeterminate.
    std::optional<int> percent() const { return m_percent; }

private:
    QProgressBar* m_bar;
    QLabel* m_percentText;
    QLabel* m_amounts;
    QLabel* m_message;
    std::optional<int> m_percent;
};

// The six overlays that follow a direct transfer, each a TransferModal over `parent`. They show their
// fields and call their callbacks; the shell shows each while its view-model property is present.
namespace TransferOverlays {

using Callback = std::function<void()>;

TransferModal* pending(
    const QString& peer, const QString& filename, Callback onCancel, Callback onHide, QWidget* parent = nullptr);
TransferModal* cancelled(
    const QString& peer, const std::optional<QString>& filename, Callback onClose, QWidget* parent = nullptr);
TransferModal* active(const QString& peer, const QString& filename, bool receiving,
    const std::optional<TransferProgress>& progress, Callback onCancel, QWidget* parent = nullptr);
// The running overlay follows the view-model's latest progress.
void setActiveProgress(TransferModal& overlay, const std::optional<TransferProgress>& progress);
TransferModal* declined(const QString& peer, const QString& filename, Callback onClose, QWidget* parent = nullptr);
TransferModal* sent(const QString& peer, const QString& filename, Callback onClose, QWidget* parent = nullptr);
// "Show in file manager" reveals the file, then closes.
TransferModal* complete(const CompletedTransfer& transfer, Callback onClose, QWidget* parent = nullptr);

} // namespace TransferOverlays
} // namespace zarvo
