#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QWidget;

namespace zarvo {

class AppModel;
class TransferModal;

// The transfer overlays over the root view: each shows while its view-model value is present, a later one
// in `Slot` order lies above an earlier one, and closing, hiding, cancelling or answering writes back to
// the model. GUI thread only.
class TransferOverlayStack final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferOverlayStack)

public:
    // Back to front.
    enum class Slot { completed, sent, declined, active, cancelled, pending, consent };
    static constexpr std::size_t slotCount = 7;

    // What the cancel buttons ask of the transfer side once the model shows the cancellation; each runs
    // later on the GUI thread and may be empty.
    struct Cancels
    {
        std::function<void()> activeTransfer;
        std::function<void()> pendingSend;
    };

    // The model and the host must outlive this; the overlays are the host's children.
    TransferOverlayStack(AppModel& model, QWidget& host, Cancels cancels, QObject* parent = nullptr);
    ~TransferOverlayStack() override;

    // The overlay shown for the slot, if any.
    TransferModal* overlay(Slot slot) const;

private:
    void show(Slot slot);
    TransferModal* make(Slot slot);
    void restack();
    void later(const std::function<void()>& cancel);

    AppModel& m_model;
    QWidget& m_host;
    Cancels m_cancels;
    std::array<QPointer<TransferModal>, slotCount> m_overlays;
};

} // namespace zarvo
