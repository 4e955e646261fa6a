#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace zarvo::Confirmation {

// An answer that acts: its button's words, object name and role, and what it does.
struct Choice
{
    QString label;
    QString name;
    std::function<void()> chosen;
    QMessageBox::ButtonRole role = QMessageBox::DestructiveRole;
};

// A question before something that removes or ends something. The one answer that does nothing is its cancel
// button (object name `cancelName`).
struct Question
{
    QString name;
    QString text;
    QString detail;
    QList<Choice> choices;
    QString cancelLabel {};
    QString cancelName = QStringLiteral("cancel");
    QString title = QStringLiteral("Zarvo Client");
    QMessageBox::Icon icon = QMessageBox::Warning;
};

// Asks the question window-modal over `parent`. Cancel ("Cancel" unless the question names it otherwise) is the
// default and the escape button and has the focus, so neither Return nor Escape acts; a choice's `chosen` runs
// only when the user clicks it. The question closes itself; it is found by its name while shown.
QMessageBox* ask(QWidget* parent, Question question);

// The common case: one destructive button `confirmLabel` (object name "confirm") and "Cancel".
QMessageBox* ask(QWidget* parent, const QString& name, const QString& question, const QString& detail,
    const QString& confirmLabel, std::function<void()> confirmed);

} // namespace zarvo::Confirmation
