/*
 * Keeps the visible transfer dialogs in step with the view model. Each slot is tied to a change
 * signal of the model, and show() answers it by discarding that slot's overlay and building a new
 * one if the model holds a value. Button callbacks do not touch the overlays: they write to the
 * model, whose change signal leads back to show(). So the model decides what is visible, and
 * m_overlays merely records the current dialog of each slot.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferOverlayStack.h"

#include "ZarvoClient/UI/Features/Transfer/TransferConsentOverlay.h"
#include "ZarvoClient/UI/Features/Transfer/TransferOverlays.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

namespace zarvo {

namespace {

std::size_t indexOf(TransferOverlayStack::Slot slot)
{
    return std::size_t(slot);
}

} // namespace

TransferOverlayStack::TransferOverlayStack(TransferViewModel& model, QWidget& host, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_host(host)
{
    // Each slot has to appear here once; one left out would be built at construction and then miss
    // later changes.
    const std::pair<void (TransferViewModel::*)(), Slot> follows[] = {
        { &TransferViewModel::completedTransferChanged, Slot::completed },
        { &TransferViewModel::sentTransferChanged, Slot::sent },
        { &TransferViewModel::declinedSendChanged, Slot::declined },
        { &TransferViewModel::activeDirectTransferChanged, Slot::active },
        { &TransferViewModel::cancelledTransferChanged, Slot::cancelled },
        { &TransferViewModel::pendingSendChanged, Slot::pending },
        { &TransferViewModel::pendingTransferConsentChanged, Slot::consent },
    };
    for (const auto& [changed, slot] : follows)
        connect(&model, changed, this, [this, slot = slot] { show(slot); });
    // Progress is pushed into the open dialog. Going through show() would replace the dialog at
    // each step and move the focus back to its first button.
    connect(&model, &TransferViewModel::activeTransferChanged, this, [this] {
        if (TransferModal* active = overlay(Slot::active))
            TransferOverlays::setActiveProgress(*active, m_model.activeTransfer());
    });
    // Values the model already held before the connections were made emit no signal, so each slot
    // is checked once here.
    for (std::size_t index = 0; index < slotCount; ++index)
        show(Slot(index));
}

// The overlays are children of the host and would stay on it after this object is gone, with
// callbacks that still capture `this`. An overlay already deleted elsewhere reads as null, and
// deleting null does nothing.
TransferOverlayStack::~TransferOverlayStack()
{
    for (const QPointer<TransferModal>& overlay : m_overlays)
        delete overlay.data();
}

TransferModal* TransferOverlayStack::overlay(Slot slot) const
{
    return m_overlays[indexOf(slot)].data();
}

void TransferOverlayStack::show(Slot slot)
{
    QPointer<TransferModal>& shown = m_overlays[indexOf(slot)];
    if (shown) {
        // Its own button may be what changed the value: it goes once that click has returned.
        shown->hide();
        shown->deleteLater();
        shown.clear();
    }
    shown = make(slot);
    if (!shown)
        return;
    shown->show();
    // A new child widget lies above its siblings, so a fresh `sent` overlay would cover an open
    // `consent` one until the order is restored.
    restack();
}

TransferModal* TransferOverlayStack::make(Slot slot)
{
    QWidget* host = &m_host;
    switch (slot) {
    case Slot::completed:
        if (const auto& completed = m_model.completedTransfer())
            return TransferOverlays::complete(
                *completed, [this] { m_model.setCompletedTransfer(std::nullopt); }, host);
        return nullptr;
    case Slot::sent:
        if (const auto& sent = m_model.sentTransfer())
            return TransferOverlays::sent(
                sent->peer, sent->filename, [this] { m_model.setSentTransfer(std::nullopt); }, host);
        return nullptr;
    case Slot::declined:
        if (const auto& declined = m_model.declinedSend())
            return TransferOverlays::declined(
                declined->peer, declined->filename, [this] { m_model.setDeclinedSend(std::nullopt); }, host);
        return nullptr;
    case Slot::active:
        if (const auto& active = m_model.activeDirectTransfer()) {
            // Copied because the handler runs after this function has returned, and clears the
            // model's value before it uses the peer and the file name.
            const ActiveDirectTransfer transfer = *active;
            return TransferOverlays::active(
                transfer.peer, transfer.filename, transfer.receiving, m_model.activeTransfer(),
                [this, transfer] {
                    // The dialogs switch first: the active one goes and the cancelled one appears,
                    // and the cancellation itself is queued to run after this click.
                    m_model.setActiveDirectTransfer(std::nullopt);
                    m_model.setCancelledTransfer(CancelledTransfer { transfer.peer, transfer.filename });
                    later(&TransferViewModel::cancelActiveTransfer);
                },
                host);
        }
        return nullptr;
    case Slot::cancelled:
        if (const auto& cancelled = m_model.cancelledTransfer())
            return TransferOverlays::cancelled(
                cancelled->peer, cancelled->filename, [this] { m_model.setCancelledTransfer(std::nullopt); }, host);
        return nullptr;
    case Slot::pending:
        if (const auto& pending = m_model.pendingSend()) {
            const PeerFile send = *pending;
            return TransferOverlays::pending(
                send.peer, send.filename,
                [this, send] {
                    m_model.setPendingSend(std::nullopt);
                    m_model.setCancelledTransfer(CancelledTransfer { send.peer, send.filename });
                    later(&TransferViewModel::cancelPendingSend);
                },
                // The send goes on; only the overlay goes.
                [this] { m_model.setPendingSend(std::nullopt); }, host);
        }
        return nullptr;
    // Neither answer closes the dialog directly; it goes when the model reports a change of the
    // pending consent.
    case Slot::consent:
        if (const auto& prompt = m_model.pendingTransferConsent()) {
            // The overlay only shows the request; the answer goes to the model, which hands it on by id.
            return TransferConsentOverlay::make(
                *prompt, prompt->saveFolder,
                [this](bool accepted, const std::optional<QString>& folder) {
                    m_model.respondToTransferConsent(accepted, folder);
                },
                [this](const QString& folder) { m_model.rememberSaveFolder(folder); },
                [this](const QString& folder) { return m_model.canSaveIn(folder); }, host);
        }
        return nullptr;
    }
    return nullptr;
}

void TransferOverlayStack::restack()
{
    // Raising from back to front leaves the last slot that has an overlay on top.
    for (const QPointer<TransferModal>& overlay : m_overlays) {
        if (overlay)
            overlay->raise();
    }
}

void TransferOverlayStack::later(void (TransferViewModel::*cancel)())
{
    // Queued on the model, which outlives the overlays: the cancellation the person asked for goes out even
    // when the overlays are gone by then.
    QMetaObject::invokeMethod(&m_model, cancel, Qt::QueuedConnection);
}

} // namespace zarvo
