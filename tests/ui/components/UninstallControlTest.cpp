// The uninstall control with a recording uninstall behind it: both placements rendered offscreen, the
// confirmation's answers and what each outcome leaves on screen.

#include "ZarvoClient/UI/Components/UninstallControl.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Scope = UninstallScope;

struct RecordingUninstall
{
    QList<Scope> tearDowns;
    QList<Scope> trashes;
    QStringList problems;
    std::optional<UninstallTrashError> trashFailure;

    UninstallActions actions()
    {
        return {
            [this](Scope scope, std::function<void(UninstallOutcome)> done) {
                tearDowns.append(scope);
                // The real tear-down answers later, from the event loop.
                QTimer::singleShot(0, [done, outcome = UninstallOutcome { problems }] { done(outcome); });
            },
            [this](Scope scope) -> std::expected<void, UninstallTrashError> {
                trashes.append(scope);
                if (trashFailure)
                    return std::unexpected(*trashFailure);
                return {};
            },
        };
    }
};

QPushButton* button(UninstallControl& control)
{
    return control.findChild<QPushButton*>("uninstallButton");
}

QLabel* problemText(UninstallControl& control)
{
    return control.findChild<QLabel*>("uninstallProblems");
}

// Opens the confirmation and presses one of its buttons.
void answer(UninstallControl& control, const char* buttonName)
{
    button(control)->click();
    ASSERT_NE(control.confirmation(), nullptr);
    auto* choice = control.confirmation()->findChild<QPushButton*>(buttonName);
    ASSERT_NE(choice, nullptr);
    choice->click();
}

TEST(UninstallControlTest, render_bannerHasTheNoteAndTheSurfaceSettingsHasNeither)
{
    RecordingUninstall uninstall;
    UninstallControl banner(UninstallControl::Placement::banner, uninstall.actions());
    banner.resize(460, banner.sizeHint().height());
    const QImage bannerImage = render(banner, "uninstall-control-banner", Backdrop::none);
    auto* note = banner.findChild<QLabel*>("uninstallNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(&banner));
    EXPECT_TRUE(note->text().startsWith("Removing Zarvo from this computer deletes the background service"));
    EXPECT_LT(note->geometry().bottom(), button(banner)->geometry().top());
    EXPECT_EQ(note->geometry().left(), 24);
    EXPECT_EQ(note->geometry().top(), 12);
    // The divider along the top edge and the surface beside the button.
    EXPECT_GT(pixel(bannerImage, 3, 0).alpha(), pixel(bannerImage, 3, 5).alpha());
    EXPECT_GT(pixel(bannerImage, 3, bannerImage.height() / 2).alpha(), 0);
    EXPECT_EQ(button(banner)->text(), QStringLiteral("Uninstall Zarvo…"));

    UninstallControl settings(UninstallControl::Placement::settings, uninstall.actions());
    settings.resize(300, settings.sizeHint().height());
    const QImage settingsImage = render(settings, "uninstall-control-settings", Backdrop::none);
    EXPECT_EQ(settings.findChild<QLabel*>("uninstallNote"), nullptr);
    EXPECT_EQ(button(settings)->geometry().top(), 0);
    EXPECT_EQ(pixel(settingsImage, 1, 1).alpha(), 0);
}

TEST(UninstallControlTest, cancelRunsNothing)
{
    RecordingUninstall uninstall;
    UninstallControl control(UninstallControl::Placement::settings, uninstall.actions());
    control.show();
    button(control)->click();
    ASSERT_NE(control.confirmation(), nullptr);
    EXPECT_EQ(control.confirmation()->text(), QStringLiteral("Remove Zarvo Client from this computer?"));
    // It says what really happens here: removal at once, no restart to finish it.
    const QString message = control.confirmation()->informativeText();
    EXPECT_EQ(message.split("\n\n").size(), 3);
    EXPECT_TRUE(message.contains("removed at once"));
    EXPECT_FALSE(message.contains("restart"));
    QStringList titles;
    for (QAbstractButton* choice : control.confirmation()->buttons())
        titles.append(choice->text());
    EXPECT_TRUE(titles.contains("Remove everything"));
    EXPECT_TRUE(titles.contains("Remove, but keep my accounts"));
    EXPECT_TRUE(titles.contains("Cancel"));
    control.confirmation()->findChild<QPushButton*>("cancel")->click();

    EXPECT_TRUE(waitUntil([&] { return control.confirmation() == nullptr; }));
    EXPECT_TRUE(uninstall.tearDowns.isEmpty());
    EXPECT_FALSE(control.isRemoving());
    EXPECT_TRUE(button(control)->isEnabled());
}

TEST(UninstallControlTest, twoProblemsAreShownAsOneTextAndTheButtonComesBack)
{
    RecordingUninstall uninstall;
    uninstall.problems = { "First problem.", "Second problem." };
    UninstallControl control(UninstallControl::Placement::banner, uninstall.actions());
    control.resize(460, 120);
    control.show();
    answer(control, "removeKeepingAccounts");
    EXPECT_TRUE(control.isRemoving());
    EXPECT_EQ(button(control)->text(), QStringLiteral("Removing…"));
    EXPECT_FALSE(button(control)->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return !control.isRemoving(); }));
    EXPECT_EQ(uninstall.tearDowns, QList<Scope> { Scope::keepAccounts });
    EXPECT_TRUE(uninstall.trashes.isEmpty());
    EXPECT_EQ(problemText(control)->text(), QStringLiteral("First problem. Second problem."));
    EXPECT_TRUE(problemText(control)->isVisible());
    EXPECT_TRUE(problemText(control)->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(button(control)->text(), QStringLiteral("Uninstall Zarvo…"));
    EXPECT_TRUE(button(control)->isEnabled());
    render(control, "uninstall-control-problems", Backdrop::none);

    // A new attempt clears the texts of the last one first.
    uninstall.problems.clear();
    uninstall.trashFailure = UninstallTrashError { UninstallTrashError::Code::moveFailed, "busy" };
    answer(control, "removeEverything");
    EXPECT_FALSE(problemText(control)->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !control.isRemoving(); }));
    EXPECT_EQ(uninstall.trashes, QList<Scope> { Scope::everything });
    EXPECT_EQ(control.problems(),
        QStringList { "Zarvo was removed, but the program in your home folder could not be moved to the Trash "
                      "(busy). Drag it there from the file manager." });
}

TEST(UninstallControlTest, aCleanRunKeepsRemovingUntilTheAppQuits)
{
    RecordingUninstall uninstall;
    UninstallControl control(UninstallControl::Placement::settings, uninstall.actions());
    control.show();
    answer(control, "removeEverything");
    ASSERT_TRUE(waitUntil([&] { return !uninstall.trashes.isEmpty(); }));
    EXPECT_TRUE(control.isRemoving());
    EXPECT_EQ(button(control)->text(), QStringLiteral("Removing…"));
    EXPECT_TRUE(control.problems().isEmpty());
    EXPECT_TRUE(problemText(control)->alignment() & Qt::AlignLeading);
}

} // namespace
} // namespace zarvo::test
