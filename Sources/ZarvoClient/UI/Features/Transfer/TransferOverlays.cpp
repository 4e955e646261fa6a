/*
 * Fills the shared modal frame with the texts, buttons and content of each transfer state, and
 * draws the progress of a running transfer. The builder functions hold no state: they create a
 * modal, give it the callbacks and return it, and closing it is left to those callbacks. The
 * dialog of a running transfer can be updated in place through setActiveProgress(), which finds
 * the TransferProgressBlock inside the modal. The order of the buttons matters, since the modal
 * binds Escape and the initial focus to the first.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferOverlays.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zarvo {

namespace {

using Style = TransferModal::ButtonStyle;

// Has no parent yet; the modal or the progress block that receives the label adopts it.
QLabel* message(const QString& text, const QString& objectName)
{
    return ViewParts::paragraph(text, 10, Theme::textSecondary(), nullptr, objectName);
}

// Wraps the callback so that an empty one is allowed and the click then does nothing. The button
// is also the context of the connection, so the stored callback is freed along with it.
QPushButton* action(const QString& text, const QString& objectName, Style style, TransferOverlays::Callback callback)
{
    QPushButton* button = TransferModal::button(text, objectName, style);
    QObject::connect(button, &QPushButton::clicked, button, [callback = std::move(callback)] {
        if (callback)
            callback();
    });
    return button;
}

} // namespace

// Sets up the widgets and leaves the choice of what to show to setProgress(), which has to run
// last because it works on all of them.
TransferProgressBlock::TransferProgressBlock(const std::optional<TransferProgress>& progress, QWidget* parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_percentText(new QLabel(this))
    , m_amounts(new QLabel(this))
    , m_message(message(
          QStringLiteral("The transfer is moving through the secure tunnel."), QStringLiteral("transferMovingMessage")))
{
    setObjectName(QStringLiteral("transferProgress"));
    m_bar->setObjectName(QStringLiteral("transferProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_percentText->setObjectName(QStringLiteral("transferPercent"));
    m_percentText->setFont(Theme::monospaced(10, QFont::Medium));
    m_amounts->setObjectName(QStringLiteral("transferAmounts"));
    m_amounts->setFont(Theme::monospaced(9));
    const QString secondary = QStringLiteral("color: %1;").arg(Theme::textSecondary().name(QColor::HexArgb));
    m_percentText->setStyleSheet(secondary);
    m_amounts->setStyleSheet(secondary);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addWidget(m_percentText);
    row->addStretch(1);
    row->addWidget(m_amounts);
    column->addLayout(row);
    m_message->setParent(this);
    column->addWidget(m_message);
    setProgress(progress);
}

void TransferProgressBlock::setProgress(const std::optional<TransferProgress>& progress)
{
    // A missing progress and a total below 1 are treated alike. This also keeps the division below
    // from dividing by zero.
    const bool known = progress && progress->bytesTotal >= 1;
    m_percentText->setVisible(known);
    m_amounts->setVisible(known);
    m_message->setVisible(!known);
    if (!known) {
        m_percent.reset();
        // A minimum and maximum of 0 make QProgressBar show a busy indicator in place of a share.
        m_bar->setRange(0, 0);
        return;
    }
    // Negative counts are raised to 0 and the share is capped at 1, so 5000 of 4096 bytes gives
    // 100%. The results are rounded down: 1536 of 4096 is 0.375, which gives 37% and a bar value
    // of 375, and 4095 of 4096 still reads 99%.
    const double fraction
        = std::min(double(std::max<qint64>(progress->bytesTransferred, 0)) / double(progress->bytesTotal), 1.0);
    m_percent = int(std::floor(fraction * 100));
    // The bar counts in thousandths, so it moves in finer steps than the percentage. Setting the
    // range also ends the busy state.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(std::floor(fraction * 1000)));
    m_percentText->setText(QString::number(*m_percent) + QLatin1Char('%'));
    m_amounts->setText(
        Format::bytes(progress->bytesTransferred) + QStringLiteral(" of ") + Format::bytes(progress->bytesTotal));
}

namespace TransferOverlays {

// Cancel comes first, so Escape cancels the request; hiding the dialog while the request goes on
// takes the other button.
TransferModal* pending(
    const QString& peer, const QString& filename, Callback onCancel, Callback onHide, QWidget* parent)
{
    return new TransferModal(TransferModal::Kind::pending, QStringLiteral("Waiting for approval"),
        peer + QStringLiteral(" has to accept this transfer"), filename,
        message(QStringLiteral("Nothing is sent until they accept. The request expires on its own if they do not "
                               "answer."),
            QStringLiteral("transferMessage")),
        { action(QStringLiteral("Cancel transfer"), QStringLiteral("cancelTransfer"), Style::bordered,
              std::move(onCancel)),
            action(QStringLiteral("Hide"), QStringLiteral("hideTransfer"), Style::prominent, std::move(onHide)) },
        parent);
}

TransferModal* cancelled(const QString& peer, const std::optional<QString>& filename, Callback onClose, QWidget* parent)
{
    return new TransferModal(TransferModal::Kind::error, QStringLiteral("Transfer cancelled"),
        peer + QStringLiteral(" cancelled the transfer"), filename.value_or(QString()),
        message(QStringLiteral("The transfer stopped. No complete file was saved."), QStringLiteral("transferMessage")),
        { action(QStringLiteral("Close"), QStringLiteral("closeTransfer"), Style::prominent, std::move(onClose)) },
        parent);
}

// The direction picks the wording and the badge: a tray in the accent colour when receiving, an
// hourglass in the warning colour when sending. The one button cancels, so Escape does too.
TransferModal* active(const QString& peer, const QString& filename, bool receiving,
    const std::optional<TransferProgress>& progress, Callback onCancel, QWidget* parent)
{
    return new TransferModal(receiving ? TransferModal::Kind::incoming : TransferModal::Kind::pending,
        receiving ? QStringLiteral("Receiving file") : QStringLiteral("Sending file"),
        (receiving ? QStringLiteral("Receiving from ") : QStringLiteral("Sending to ")) + peer, filename,
        new TransferProgressBlock(progress),
        { action(QStringLiteral("Cancel transfer"), QStringLiteral("cancelTransfer"), Style::destructive,
            std::move(onCancel)) },
        parent);
}

// The search covers all descendants, since the block sits inside the card. An overlay without a
// block is left as it is.
void setActiveProgress(TransferModal& overlay, const std::optional<TransferProgress>& progress)
{
    if (auto* block = overlay.findChild<TransferProgressBlock*>())
        block->setProgress(progress);
}

TransferModal* declined(const QString& peer, const QString& filename, Callback onClose, QWidget* parent)
{
    return new TransferModal(TransferModal::Kind::error, QStringLiteral("Transfer declined"),
        peer + QStringLiteral(" declined this transfer"), filename,
        message(QStringLiteral("Nothing was sent. You can try again, or send it to someone else."),
            QStringLiteral("transferMessage")),
        { action(QStringLiteral("Close"), QStringLiteral("closeTransfer"), Style::prominent, std::move(onClose)) },
        parent);
}

TransferModal* sent(const QString& peer, const QString& filename, Callback onClose, QWidget* parent)
{
    return new TransferModal(TransferModal::Kind::success, QStringLiteral("Transfer complete"),
        QStringLiteral("Sent to ") + peer, filename,
        message(
            QStringLiteral("They have the file. Nothing is kept on this computer."), QStringLiteral("transferMessage")),
        { action(QStringLiteral("Close"), QStringLiteral("closeTransfer"), Style::prominent, std::move(onClose)) },
        parent);
}

TransferModal* complete(const CompletedTransfer& transfer, Callback onClose, QWidget* parent)
{
    // Drops the file name: for "/data/in/report.pdf" the field shows "/data/in".
    const QString folder = QFileInfo(transfer.path).path();
    // Copies the path and `onClose`, because the click comes when `transfer` may be gone and
    // because `onClose` is moved into the Close button below. Showing the file also runs the close
    // callback.
    auto reveal = [path = transfer.path, onClose] {
        FileReveal::reveal(path);
        if (onClose)
            onClose();
    };
    QPushButton* show
        = action(QStringLiteral("Show in file manager"), QStringLiteral("revealTransfer"), Style::prominent, reveal);
    show->setIcon(QIcon(QPixmap::fromImage(Symbol::image(QStringLiteral("folder"), Theme::textPrimary(), 32))));
    return new TransferModal(TransferModal::Kind::success, QStringLiteral("Transfer complete"),
        transfer.sender.isEmpty() ? QStringLiteral("File received")
                                  : QStringLiteral("Received from ") + transfer.sender,
        transfer.filename, new TransferModalField(QStringLiteral("Saved to"), folder),
        { action(QStringLiteral("Close"), QStringLiteral("closeTransfer"), Style::bordered, std::move(onClose)), show },
        parent);
}

} // namespace TransferOverlays
} // namespace zarvo
