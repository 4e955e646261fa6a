/*
 * Builds a message box from a question, opens it without blocking and returns it, so the answer
 * arrives later through the box's finished signal. The short overload only fills in a question
 * with one choice and passes it to the full one.
 */
#include "ZarvoClient/UI/Components/Confirmation.h"

#include "ZarvoClient/Core/L10n.h"

#include <QPushButton>

namespace zarvo::Confirmation {

QMessageBox* ask(QWidget* parent, Question question)
{
    // The question is the box's text: a title bar would cut it to its own width.
    auto* box = new QMessageBox(question.icon, question.title, question.text, QMessageBox::NoButton, parent);
    box->setObjectName(question.name);
    box->setInformativeText(question.detail);
    QList<std::pair<QPushButton*, std::function<void()>>> acting;
    for (Choice& choice : question.choices) {
        QPushButton* button = box->addButton(choice.label, choice.role);
        button->setObjectName(choice.name);
        acting.append({ button, std::move(choice.chosen) });
    }
    QPushButton* cancel
        = box->addButton(question.cancelLabel.isEmpty() ? L10n::text(QStringLiteral("Cancel")) : question.cancelLabel,
            QMessageBox::RejectRole);
    cancel->setObjectName(question.cancelName);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open() returns at once, so closing deletes the box; the returned pointer must not be used
    // after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The connection owns the callbacks and goes with the box. Cancel is not among `acting`, so
    // that answer matches no button and runs nothing.
    QObject::connect(box, &QMessageBox::finished, box, [box, acting = std::move(acting)] {
        for (const auto& [button, chosen] : acting) {
            if (box->clickedButton() == button)
                chosen();
        }
    });
    box->open();
    return box;
}

QMessageBox* ask(QWidget* parent, const QString& name, const QString& question, const QString& detail,
    const QString& confirmLabel, std::function<void()> confirmed)
{
    Question asked;
    asked.name = name;
    asked.text = question;
    asked.detail = detail;
    asked.choices = { Choice { confirmLabel, QStringLiteral("confirm"), std::move(confirmed) } };
    return ask(parent, std::move(asked));
}

} // namespace zarvo::Confirmation
