#include "ModelHarness.h"
#include "Render.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/UninstallControl.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentForm.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const AccountRecord ann { "ann@acme.example", "acme", "device-1", "wss://acme/ws/device-1", true, {}, {} };
const AccountRecord bob { "bob@beta.example", "beta", "device-2", "wss://beta/ws/device-2", false, {}, {} };

class AccountGateViewTest : public ::testing::Test
{
protected:
    void load(const QList<AccountRecord>& accounts, const std::optional<AccountRecord>& active, bool library = true)
    {
        harness.services.edit([&](test::FakeAppServices::Script& script) {
            script.payload.accounts = accounts;
            script.payload.activeAccount = active;
            script.payload.isLibOQSAvailable = library;
            script.payload.libOQSDiagnostics = library
                ? QString()
                : QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
        });
        harness.loadStartupPayload();
    }

    AccountGateView& gate(AccountGateView::Parts parts = {})
    {
        if (!m_gate) {
            m_gate = std::make_unique<AccountGateView>(harness.model.accounts(), parts);
            m_gate->resize(500, 600);
            m_gate->show();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *m_gate;
    }

    QList<AccountRow*> rows() { return gate().findChildren<AccountRow*>(); }
    template <typename T> T* child(const char* name) { return gate().findChild<T*>(QString::fromLatin1(name)); }
    bool visible(QWidget* widget) { return widget != nullptr && widget->isVisibleTo(&gate()); }

    test::ModelHarness harness;

private:
    std::unique_ptr<AccountGateView> m_gate;
};

} // namespace

TEST_F(AccountGateViewTest, render_withoutAccountsTheFormShowsWithoutBackOrEnter)
{
    load({}, std::nullopt);
    EXPECT_FALSE(gate().showsList());
    EXPECT_FALSE(visible(child<QPushButton>("enterButton")));
    EXPECT_FALSE(visible(child<QPushButton>("backButton")));
    EXPECT_EQ(child<QLabel>("formTitle")->text(), QStringLiteral("Register this computer"));
    EXPECT_EQ(child<QLineEdit>("tokenField")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(child<QPushButton>("registerButton")->isEnabled());
    test::render(gate(), QStringLiteral("gate-first-enrolment"));
}

TEST_F(AccountGateViewTest, render_listMarksTheActiveAccountAndOffersEnter)
{
    load({ ann, bob }, ann);
    ASSERT_TRUE(gate().showsList());
    const QList<AccountRow*> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0]->isActive());
    EXPECT_FALSE(shown[1]->isActive());
    EXPECT_NE(shown[0]->findChild<QWidget*>("activeMark"), nullptr);
    EXPECT_EQ(shown[1]->findChild<QWidget*>("activeMark"), nullptr);
    EXPECT_EQ(shown[1]->findChild<QLabel*>("avatar")->text(), QStringLiteral("B"));
    QPushButton* enter = child<QPushButton>("enterButton");
    ASSERT_TRUE(visible(enter));
    EXPECT_EQ(enter->text(), QStringLiteral("Enter"));
    EXPECT_TRUE(enter->isEnabled());
    EXPECT_TRUE(visible(child<QPushButton>("addAccountButton")));
    const QImage image = test::render(gate(), QStringLiteral("gate-accounts"));
    // The header's band.
    EXPECT_TRUE(test::near(test::pixel(image, 250, 8), QColor::fromRgbF(0.145f, 0.43f, 0.53f), 40));
}

// With the uninstall at the foot, too: Tab reaches the rows before the foot's controls.
TEST_F(AccountGateViewTest, everyControlShowsWhereTheFocusIs)
{
    AccountGateView::Parts parts;
    parts.uninstallControl = new UninstallControl(UninstallControl::Placement::banner, {});
    gate(parts);
    load({ ann, bob }, ann);
    EXPECT_EQ(test::controlsWithoutFocusRing(gate()).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(gate()).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(gate()).join(QStringLiteral("; ")).toStdString(), "");
    child<QPushButton>("addAccountButton")->click();
    EXPECT_EQ(test::controlsWithoutFocusRing(gate()).join(QStringLiteral("; ")).toStdString(), "");
}

TEST_F(AccountGateViewTest, withoutAnActiveAccountTheListHasNoMarkAndNoEnter)
{
    load({ ann, bob }, std::nullopt);
    ASSERT_TRUE(gate().showsList());
    for (AccountRow* row : rows()) {
        EXPECT_FALSE(row->isActive());
    }
    EXPECT_FALSE(visible(child<QPushButton>("enterButton")));
}

TEST_F(AccountGateViewTest, render_whileSwitchingRowsAndEnterAreDisabledAndTheLineShows)
{
    load({ ann, bob }, ann);
    harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
    harness.services.pushTunnelStatus(NEVPNStatus::connected);
    ASSERT_EQ(harness.model.connection().connectionState(), ConnectionState::connected);
    harness.services.holdDisconnect();
    harness.model.accounts().selectAccount(bob);
    ASSERT_TRUE(harness.model.accounts().isSwitchingAccount());

    EXPECT_TRUE(visible(child<QLabel>("switchingText")));
    EXPECT_EQ(child<QLabel>("switchingText")->text(), QStringLiteral("Disconnecting the VPN first…"));
    for (AccountRow* row : rows()) {
        EXPECT_FALSE(row->isEnabled());
    }
    EXPECT_FALSE(child<QPushButton>("enterButton")->isEnabled());
    test::render(gate(), QStringLiteral("gate-switching"));
    // The line follows the tunnel while the switch runs.
    harness.services.pushTunnelStatus(NEVPNStatus::disconnected);
    EXPECT_EQ(child<QLabel>("switchingText")->text(), QStringLiteral("Switching account…"));

    harness.services.edit([](auto& script) { script.disconnectResult = false; });
    harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.accounts().isSwitchingAccount(); }));
    EXPECT_FALSE(visible(child<QLabel>("switchingText")));
    // The failed switch's text, in a banner above the rows; it shows on the event loop's next turn.
    ASSERT_TRUE(test::waitUntil([&] { return visible(child<QWidget>("accountErrorBanner")); }));
    auto* banner = child<QWidget>("accountErrorBanner");
    EXPECT_EQ(banner->findChild<QLabel*>("bannerText")->text(),
        QStringLiteral("The VPN is still disconnecting. The account or gateway was not changed."));
    test::render(gate(), QStringLiteral("gate-switch-failed"));
}

TEST_F(AccountGateViewTest, enterWaitsForTheServerThenLeadsIntoTheApplication)
{
    load({ ann }, ann);
    harness.services.edit([](auto& script) { script.towerConnected = false; });
    QPushButton* enter = child<QPushButton>("enterButton");
    enter->click();
    EXPECT_EQ(enter->text(), QStringLiteral("Connecting…"));
    EXPECT_FALSE(enter->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.route() == AppRoute::app(AppPage::network); }));
    EXPECT_EQ(enter->text(), QStringLiteral("Enter"));
    EXPECT_TRUE(enter->isEnabled());
}

TEST_F(AccountGateViewTest, clickingARowChoosesItsAccount)
{
    load({ ann, bob }, ann);
    AccountRow* other = rows().at(1);
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(60, other->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return !harness.services.calls().setActive.isEmpty(); }));
    EXPECT_EQ(harness.services.calls().setActive.first().id(), bob.id());
}

TEST_F(AccountGateViewTest, coveredTheGateDropsItsRowsAndMakesThemAgainWhenItComesBack)
{
    QStackedWidget screens;
    auto* shown = new AccountGateView(harness.model.accounts(), AccountGateView::Parts {}, &screens);
    auto* cover = new QWidget(&screens);
    screens.addWidget(shown);
    screens.addWidget(cover);
    screens.resize(500, 600);
    screens.show();
    // The accounts arrive while the gate shows, then the start-up screen covers it.
    load({ ann, bob }, ann);
    ASSERT_TRUE(test::waitUntil([&] { return shown->findChildren<AccountRow*>().size() == 2; }));
    screens.setCurrentWidget(cover);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown->findChildren<AccountRow*>().isEmpty());

    screens.setCurrentWidget(shown);
    ASSERT_TRUE(shown->showsList());
    const QList<AccountRow*> again = shown->findChildren<AccountRow*>();
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0]->isActive());
    EXPECT_TRUE(again[1]->isVisible());
    QTest::mouseClick(again[1], Qt::LeftButton, {}, QPoint(60, again[1]->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return !harness.services.calls().setActive.isEmpty(); }));
    EXPECT_EQ(harness.services.calls().setActive.first().id(), bob.id());
}

TEST_F(AccountGateViewTest, removingAnAccountAsksFirst)
{
    load({ ann, bob }, ann);
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        AccountRow* other = rows().at(1);
        QAction* remove = other->menuButton()->menu()->findChild<QAction*>("removeAccount");
        ASSERT_NE(remove, nullptr);
        remove->trigger();
        auto* question = gate().findChild<QMessageBox*>("removeAccountConfirmation");
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->informativeText().contains(bob.email));
        question->findChild<QPushButton*>(confirm ? "confirm" : "cancel")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (confirm) {
            ASSERT_TRUE(test::waitUntil([&] { return !harness.services.calls().removed.isEmpty(); }));
        }
        EXPECT_EQ(harness.services.calls().removed, confirm ? QStringList { bob.id() } : QStringList {});
    }
}

TEST_F(AccountGateViewTest, makeActiveIsGreyedOnTheActiveRow)
{
    load({ ann, bob }, ann);
    const QList<AccountRow*> shown = rows();
    EXPECT_FALSE(shown[0]->menuButton()->menu()->findChild<QAction*>("makeActive")->isEnabled());
    EXPECT_TRUE(shown[1]->menuButton()->menu()->findChild<QAction*>("makeActive")->isEnabled());
}

TEST_F(AccountGateViewTest, addAnotherAccountOpensTheFormAndHidesEnterUntilBack)
{
    load({ ann }, ann);
    child<QPushButton>("addAccountButton")->click();
    EXPECT_TRUE(gate().isRegistering());
    EXPECT_FALSE(gate().showsList());
    EXPECT_FALSE(visible(child<QPushButton>("enterButton")));
    QPushButton* back = child<QPushButton>("backButton");
    ASSERT_TRUE(visible(back));
    back->click();
    EXPECT_TRUE(gate().showsList());
    EXPECT_TRUE(visible(child<QPushButton>("enterButton")));
}

TEST_F(AccountGateViewTest, render_libraryMissingShowsItsBannerAndKeepsRegisterOff)
{
    load({}, std::nullopt, false);
    gate();
    child<QLineEdit>("emailField")->setText(QStringLiteral("ann@acme.example"));
    child<QLineEdit>("companyField")->setText(QStringLiteral("acme"));
    child<QLineEdit>("tokenField")->setText(QStringLiteral("tok-1"));
    auto* banner = child<QWidget>("libraryBanner");
    ASSERT_TRUE(visible(banner));
    EXPECT_EQ(banner->findChild<QLabel*>("bannerText")->text(),
        QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client."));
    EXPECT_FALSE(child<QPushButton>("registerButton")->isEnabled());
    test::render(gate(), QStringLiteral("gate-library-missing"));
}

// Tab walks the gate as it reads: the header's Enter, the rows, then the control at the foot, never an invisible
// stop; Return presses the focused Enter as Space does.
TEST_F(AccountGateViewTest, tabFollowsReadingOrderAndReturnPressesEnter)
{
    auto* foot = new QWidget;
    auto* uninstall = new QPushButton(QStringLiteral("Uninstall"), foot);
    uninstall->setObjectName(QStringLiteral("uninstall"));
    AccountGateView shown(harness.model.accounts(), AccountGateView::Parts { .uninstallControl = foot });
    shown.resize(500, 600);
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return shown.isActiveWindow(); }));
    // The rows come after the gate and its foot are made.
    load({ ann, bob }, ann);
    QCoreApplication::sendPostedEvents();

    auto* enter = shown.findChild<QPushButton*>(QStringLiteral("enterButton"));
    enter->setFocus();
    QList<QWidget*> walked;
    for (QWidget* at = enter; at && !walked.contains(at); at = QApplication::focusWidget()) {
        walked << at;
        EXPECT_TRUE(at->isVisible()) << at->metaObject()->className();
        EXPECT_EQ(qobject_cast<QScrollArea*>(at), nullptr);
        QTest::keyClick(at, Qt::Key_Tab);
    }
    const QList<AccountRow*> accountRows = shown.findChildren<AccountRow*>();
    ASSERT_EQ(accountRows.size(), 2);
    const auto position = [&](QWidget* inside) {
        for (qsizetype index = 0; index < walked.size(); ++index)
            if (inside == walked[index] || inside->isAncestorOf(walked[index]))
                return index;
        return qsizetype(-1);
    };
    EXPECT_GE(position(accountRows[0]), 1);
    QWidget* add = shown.findChild<QPushButton*>(QStringLiteral("addAccountButton"));
    for (AccountRow* row : accountRows) {
        EXPECT_LT(position(row), position(add));
        EXPECT_LT(position(row), position(uninstall));
    }
    EXPECT_LT(position(add), position(uninstall));

    // Down and Up move between the accounts, a list to a screen reader.
    accountRows[0]->setFocus();
    QTest::keyClick(accountRows[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), accountRows[1]);
    QTest::keyClick(accountRows[1], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), accountRows[0]);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(accountRows[0])->role(), QAccessible::ListItem);

    harness.services.edit([](auto& script) { script.towerConnected = false; });
    enter->setFocus();
    QTest::keyClick(enter, Qt::Key_Return);
    EXPECT_EQ(enter->text(), QStringLiteral("Connecting…"));
    EXPECT_EQ(enter->accessibleName(), QStringLiteral("Enter"));
    EXPECT_EQ(enter->accessibleDescription(), QStringLiteral("Connecting…"));
}
