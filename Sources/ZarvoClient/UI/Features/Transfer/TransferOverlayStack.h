#pragma once

#include <QObject>
#include <QPointer>

#include <array>

class QWidget;

namespace zarvo {

class TransferModal;
class TransferViewModel;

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

    // The model and the host must outlive this; the overlays are the host's children. A cancel button asks
    // the transfer side later, once the model shows the cancellation.
    TransferOverlayStack(TransferViewModel& model, QWidget& host, QObject* parent = nullptr);
    ~TransferOverlayStack() override;

    // The overlay shown for the slot, if any.
    TransferModal* overlay(Slot slot) const;

private:
    void show(Slot slot);
    TransferModal* make(Slot slot);
    void restack();
    void later(void (TransferViewModel::*cancel)());

    TransferViewModel& m_model;
    QWidget& m_host;
    std::array<QPointer<TransferModal>, slotCount> m_overlays;
};

} // namespace zarvo
