/*
 * Builds the dialog that asks about an incoming file and wires its three buttons to the callbacks
 * it was given. The chosen folder is shared state: Change… replaces it and hands it to `remember`,
 * while Accept runs `check` on it and calls `answer` once the check reports a usable folder.
 * Decline calls `answer` at once, with no folder. Nothing here closes the dialog; an unusable
 * folder leaves it open with an error line, so the person can pick another folder and accept
 * again.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferConsentOverlay.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Transfer/ElidedText.h"
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"
#include "ZarvoClient/UI/Features/Transfer/WhenReady.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace zarvo::TransferConsentOverlay {

namespace {

QLabel* line(const QString& text, const QString& objectName, const QColor& colour)
{
    return ViewParts::paragraph(text, 10, colour, nullptr, objectName);
}

} // namespace

TransferModal* make(const TransferConsentPrompt& prompt, const QString& folder, Answer answer, Remember remember,
    CheckFolder check, QWidget* parent)
{
    // Held by shared pointer because the click handlers run after this function has returned, and
    // Accept has to see the folder that Change… picked last.
    auto chosen = std::make_shared<QString>(folder);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Sizes of zero or below count as unknown, so a prompt with size 0 reads "Unknown size" and
    // not as an empty file.
    column->addWidget(line(prompt.size >= 1 ? Format::bytes(prompt.size) : QStringLiteral("Unknown size"),
        QStringLiteral("consentSize"), Theme::textSecondary()));
    if (prompt.external)
        column->addWidget(
            line(QStringLiteral("Relayed from another gateway"), QStringLiteral("consentExternal"), Theme::warning()));

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    folderRow->addWidget(new SymbolView(QStringLiteral("folder"), Theme::textTertiary(), 10, content));
    auto* path = new ElidedText(*chosen, Theme::font(10), Theme::textTertiary(), Qt::ElideMiddle, content);
    path->setObjectName(QStringLiteral("consentFolder"));
    folderRow->addWidget(path, 1);
    auto* change = new QPushButton(QStringLiteral("Change…"), content);
    change->setObjectName(QStringLiteral("consentChangeFolder"));
    change->setFlat(true);
    change->setCursor(Qt::PointingHandCursor);
    change->setFont(Theme::font(10));
    change->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                              .arg(Theme::accent().name(QColor::HexArgb)));
    folderRow->addWidget(change);
    column->addLayout(folderRow);

    QLabel* folderError = line({}, QStringLiteral("consentFolderError"), Theme::danger());
    folderError->hide();
    SpokenMessage::mark(folderError);
    column->addWidget(folderError);

    QPushButton* decline = TransferModal::button(
        QStringLiteral("Decline"), QStringLiteral("consentDecline"), TransferModal::ButtonStyle::bordered);
    QPushButton* accept = TransferModal::button(
        QStringLiteral("Accept"), QStringLiteral("consentAccept"), TransferModal::ButtonStyle::prominent);

    // Decline comes first because the modal gives its first action the initial focus and the
    // Escape key; with the two swapped, Escape would accept the file.
    auto* modal = new TransferModal(TransferModal::Kind::incoming, QStringLiteral("Incoming transfer"),
        prompt.sender + QStringLiteral(" wants to send you a file"), prompt.filename, content, { decline, accept },
        parent);

    QObject::connect(change, &QPushButton::clicked, modal, [modal, chosen, path, folderError, remember] {
        const std::optional<QString> picked = TransferFileDialog::chooseFolder(modal, *chosen);
        // A cancelled dialog changes nothing: the folder, a visible error and the remembered
        // default all stay.
        if (!picked)
            return;
        *chosen = *picked;
        path->setText(*picked);
        folderError->hide();
        remember(*picked);
    });
    QObject::connect(decline, &QPushButton::clicked, modal, [answer] { answer(false, std::nullopt); });
    QObject::connect(accept, &QPushButton::clicked, modal, [modal, answer, chosen, folderError, check] {
        // The folder is copied at the click, so the error text and the answer name the folder that
        // was checked even if `chosen` changes before the result arrives.
        whenReady(check(*chosen), modal, [answer, folder = *chosen, folderError](bool usable) {
            if (!usable) {
                SpokenMessage::setText(folderError,
                    QStringLiteral("Files cannot be saved in ") + folder
                        + QStringLiteral(". Choose another folder with Change…"));
                folderError->show();
                return;
            }
            answer(true, folder);
        });
    });
    return modal;
}

} // namespace zarvo::TransferConsentOverlay
