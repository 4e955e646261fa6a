// The one way the client asks before removing or ending something: whatever the answers, Cancel has the focus
// and is the default and escape button, so neither Return nor Escape acts.

#include "ZarvoClient/UI/Components/Confirmation.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/UninstallControl.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

// A shown window over which the question opens; `acted` counts the answers that did something.
struct Asker
{
    // A key reaches a focused button only in an active window, so the window asks for activation
    // here. The window system grants it later, which is why the key test waits for it before it
    // opens a question.
    Asker()
    {
        window.resize(400, 300);
        window.show();
        window.activateWindow();
    }

    QWidget window;
    int acted = 0;
};

// One way of asking. The button names are object names, not labels, so a lookup does not depend on
// the wording. `acting` lists the answers that must do something, and together with Cancel they
// must be all the buttons of the box.
struct Shape
{
    const char* name;
    const char* cancelName;
    QStringList acting;
    // Opens the question over the asker's window and returns the box while it is still open. The
    // answers hold the asker by reference, so the asker has to outlive the box.
    std::function<QMessageBox*(Asker&)> open;
};

// Reaches the uninstall question through the control's own button, so the box under test is the
// one that a user's click opens.
QMessageBox* openUninstall(Asker& asker)
{
    // Both callbacks raise the same count, so an answer is noticed whichever of the two the
    // control calls.
    auto* control = new UninstallControl(UninstallControl::Placement::settings,
        { [&asker](UninstallScope, std::function<void(UninstallOutcome)>) { ++asker.acted; },
            [&asker](UninstallScope) -> std::expected<void, UninstallTrashError> {
                ++asker.acted;
                return {};
            } },
        &asker.window);
    asker.window.setLayout(new QVBoxLayout);
    asker.window.layout()->addWidget(control);
    control->show();
    // The click has to come before `confirmation()`, which hands out the box that the click
    // opened.
    control->findChild<QPushButton*>()->click();
    return control->confirmation();
}

const Shape shapes[] = {
    { "one destructive answer", "cancel", { "confirm" },
        [](Asker& asker) {
            return Confirmation::ask(&asker.window, QStringLiteral("deleteConfirmation"), QStringLiteral("Delete it?"),
                QStringLiteral("It is gone for good."), QStringLiteral("Delete"), [&asker] { ++asker.acted; });
        } },
    { "an answer that ends the program, with its own cancel words", "notNow", { "downloadAndUpdate" },
        [](Asker& asker) {
            Confirmation::Question question;
            question.name = QStringLiteral("updateConfirmation");
            question.text = QStringLiteral("Update?");
            question.choices = { { QStringLiteral("Download and update"), QStringLiteral("downloadAndUpdate"),
                [&asker] { ++asker.acted; }, QMessageBox::AcceptRole } };
            question.cancelLabel = QStringLiteral("Not now");
            question.cancelName = QStringLiteral("notNow");
            return Confirmation::ask(&asker.window, std::move(question));
        } },
    { "the uninstall's two scopes", "cancel", { "removeEverything", "removeKeepingAccounts" }, openUninstall },
};

TEST(Confirmation, cancelIsTheDefaultEscapeAndFocusedAnswer_soReturnEscapeAndSpaceActOnNothing)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Return and Enter are separate keys in Qt, the second being the keypad's. Space presses
        // the focused button whatever the default is. Each key closes the box, so each gets a
        // fresh asker and a count from 0.
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space }) {
            SCOPED_TRACE(QTest::toString(key));
            Asker asker;
            ASSERT_TRUE(waitUntil([&] { return asker.window.isActiveWindow(); }));
            // The guarded pointer turns null when the box is deleted, and the waits below use that
            // as the sign that the question is over.
            QPointer<QMessageBox> box = shape.open(asker);
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(waitUntil([&] { return box->isVisible() && QApplication::focusWidget() != nullptr; }));
            auto* cancel = box->findChild<QPushButton*>(QString::fromLatin1(shape.cancelName));
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(box->defaultButton(), cancel);
            EXPECT_EQ(box->escapeButton(), cancel);
            EXPECT_EQ(QApplication::focusWidget(), cancel);
            // The extra one is Cancel: the uninstall question has two scopes and so must show
            // three buttons.
            EXPECT_EQ(box->buttons().size(), shape.acting.size() + 1);
            QTest::keyClick(QApplication::focusWidget(), key);
            // The count is read after the box is gone, so an action run while it closes would be
            // seen.
            ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
            EXPECT_EQ(asker.acted, 0);
        }
        // Each answer other than Cancel does act.
        for (const QString& answer : shape.acting) {
            SCOPED_TRACE(answer.toStdString());
            Asker asker;
            QPointer<QMessageBox> box = shape.open(asker);
            ASSERT_NE(box, nullptr);
            box->findChild<QPushButton*>(answer)->click();
            ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
            // The action may come after the box is gone, so this waits for the count and does not
            // read it once.
            EXPECT_TRUE(waitUntil([&] { return asker.acted > 0; }));
        }
    }
}

} // namespace
} // namespace zarvo::test
