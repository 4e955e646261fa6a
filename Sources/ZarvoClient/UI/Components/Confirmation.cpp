#include "ZarvoClient/UI/Components/Confirmation.h"

#include "ZarvoClient/Core/L10n.h"

#include <QMessageBox>
#include <QPushButton>

namespace zarvo::Confirmation {

QMessageBox* ask(QWidget* parent, const QString& name, const QString& question, const QString& detail,
    const QString& confirmLabel, std::function<void()> confirmed)
{
    // The question is the box's text: a title bar would cut it to its own width.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Zarvo Client"), question, QMessageBox::NoButton, parent);
    box->setObjectName(name);
    box->setInformativeText(detail);
    QPushButton* confirm = box->addButton(confirmLabel, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    QPushButton* cancel = box->addButton(L10n::text(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, confirm, confirmed = std::move(confirmed)] {
        if (box->clickedButton() == confirm)
            confirmed();
    });
    box->open();
    return box;
}

} // namespace zarvo::Confirmation
