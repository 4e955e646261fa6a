#include "ZarvoClient/UI/Features/Settings/About/AboutCard.h"

#include "CardServiceFakes.h"
#include "GuiThreadReads.h"
#include "Render.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/InlineFeedback.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include <QCoreApplication>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Kind = UpdateStatus::Kind;

UpdateManifest manifest(const QString& version)
{
    UpdateManifest offered;
    offered.version = version;
    offered.downloadURL = QStringLiteral("https://updates.example/zarvo-") + version + QStringLiteral(".deb");
    return offered;
}

class AboutCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const test::TestsOwnReads own;
        AppPaths::bootstrap();
        QFile::remove(AppPaths::autoUpdateFile());
    }

    // A card over the fakes as they are now.
    std::unique_ptr<AboutCard> makeCard()
    {
        return std::make_unique<AboutCard>(page,
            AboutCardServices {
                .updates = updates,
                .postQuantumAvailable = [this] { return postQuantum; },
                .postQuantumDiagnostics =
                    [] {
                        return QStringLiteral(
                            "The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
                    },
                .tunnelEngine = [this] { return engine; },
                .signatureScanning = [this] { return signatureScanning; },
                .revealDataFolder =
                    [this](auto done) {
                        ++reveals;
                        done(revealWorks);
                    },
                .uninstall = {},
            });
    }

    static QByteArray flagBytes()
    {
        const test::TestsOwnReads own;
        QFile file(AppPaths::autoUpdateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Returns once the card's writes are done and their answers shown.
    void settle()
    {
        files.drain();
        QCoreApplication::sendPostedEvents();
    }

    test::TestClock clock;
    SettingsFiles files;
    SettingsPageState page { files, clock };
    test::FakeUpdates updates;
    bool postQuantum = true;
    std::optional<bool> signatureScanning = true;
    std::optional<OpenVPNCapability::Report> engine = OpenVPNCapability::Report { QStringLiteral("/usr/sbin/openvpn"),
        false, QStringLiteral("OpenVPN 2.6.3"), { QStringLiteral("X25519MLKEM768") }, true };
    int reveals = 0;
    bool revealWorks = true;
};

TEST_F(AboutCardTest, autoUpdateSwitchWritesExactlyTrueOrFalse_andSaysSavedOnlyWhenItWrote)
{
    auto card = makeCard();
    settle();
    EXPECT_EQ(flagBytes(), QByteArray("<missing>")) << "showing the card writes nothing";
    auto* toggle = card->findChild<QCheckBox*>(QStringLiteral("autoUpdateSwitch"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());

    struct Case
    {
        bool on;
        QByteArray bytes;
    };
    for (const Case& c : { Case { false, "False" }, Case { true, "True" } }) {
        SCOPED_TRACE(c.bytes.constData());
        toggle->setChecked(c.on);
        settle();
        EXPECT_EQ(flagBytes(), c.bytes);
        EXPECT_EQ(page.feedback(), (SettingsPageState::Feedback { QStringLiteral("Saved"), false }));
        EXPECT_EQ(page.values.autoUpdate, c.on);
    }

    // A folder where the flag file belongs: nothing can be written there.
    {
        const test::TestsOwnReads own;
        QFile::remove(AppPaths::autoUpdateFile());
        ASSERT_TRUE(QDir().mkpath(AppPaths::autoUpdateFile()));
    }
    toggle->setChecked(false);
    settle();
    EXPECT_EQ(page.feedback(),
        (SettingsPageState::Feedback { QStringLiteral("The automatic-update setting could not be saved."), true }));
    const test::TestsOwnReads own;
    QDir(AppPaths::autoUpdateFile()).removeRecursively();
}

TEST_F(AboutCardTest, eachUpdateStateShowsItsControlsAndLine)
{
    struct Case
    {
        const char* name;
        UpdateStatus status;
        bool checkEnabled;
        QString installTitle; // empty: no install button
        QString line; // empty: no feedback line
        bool lineIsError;
    };
    const Case cases[] = {
        { "idle", UpdateStatus::of(Kind::idle), true, {}, {}, false },
        { "checking", UpdateStatus::of(Kind::checking), false, {}, QStringLiteral("Checking for updates…"), false },
        { "up to date", UpdateStatus::of(Kind::upToDate), true, {},
            QStringLiteral("Zarvo Client %1 is the newest version.").arg(AppConstants::appVersion()), false },
        { "available", UpdateStatus::available(QStringLiteral("4.2.0"), false), true, QStringLiteral("Install 4.2.0"),
            QStringLiteral("Zarvo Client 4.2.0 is available."), false },
        { "required", UpdateStatus::available(QStringLiteral("4.2.0"), true), true,
            QStringLiteral("Install (required)"), QStringLiteral("Zarvo Client 4.2.0 is available."), false },
        { "downloading", { Kind::downloading, {}, false, 0.4, {} }, false, {},
            QStringLiteral("Downloading the update…"), false },
        { "installing", UpdateStatus::of(Kind::installing), false, {},
            QStringLiteral("Installing. Zarvo will close and reopen itself — this is expected."), false },
        { "ready to relaunch", { Kind::readyToRelaunch, QStringLiteral("4.2.0"), false, 1, {} }, false, {},
            QStringLiteral("Zarvo Client 4.2.0 is installed. Reopening…"), false },
        { "failed", UpdateStatus::failed(QStringLiteral("The update could not be verified.")), true, {},
            QStringLiteral("The update could not be verified."), true },
    };
    auto card = makeCard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.set(c.status);
        auto* check = card->findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->isEnabled(), c.checkEnabled);
        auto* install = card->findChild<QPushButton*>(QStringLiteral("installUpdate"));
        EXPECT_EQ(install ? install->text() : QString(), c.installTitle);
        QList<InlineFeedback*> lines;
        for (InlineFeedback* line : card->findChildren<InlineFeedback*>(QStringLiteral("updateFeedback")))
            if (!line->isHidden())
                lines.append(line);
        ASSERT_EQ(lines.size(), c.line.isEmpty() ? 0 : 1);
        if (!lines.isEmpty()) {
            EXPECT_EQ(lines[0]->text(), c.line);
            EXPECT_EQ(lines[0]->isError(), c.lineIsError);
        }
        // A card made in this state starts unfolded only while an update is on offer.
        auto fresh = makeCard();
        fresh->show();
        EXPECT_EQ(fresh->card().isExpanded(), c.status.kind == Kind::available);
        fresh->card().setAnimationDuration(0);
        if (!fresh->card().isExpanded())
            fresh->card().toggle();
        fresh->resize(480, fresh->sizeHint().height());
        test::render(*fresh, QStringLiteral("settings-about-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
    card->findChild<QPushButton*>(QStringLiteral("checkForUpdates"))->click();
    EXPECT_EQ(updates.checks, 1);
}

TEST_F(AboutCardTest, aCheckFromTheKeyboardKeepsTheFocusBesideItsResult)
{
    auto card = makeCard();
    card->card().setAnimationDuration(0);
    card->card().toggle();
    card->show();
    card->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == card.get(); }));
    auto* check = card->findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
    check->setFocus();
    ASSERT_TRUE(check->hasFocus());

    // The button, disabled while the feed is asked, hands the focus to the line that says so, not to the
    // controls further down.
    updates.set(UpdateStatus::of(Kind::checking));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), QStringLiteral("updateFeedback"));
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Checking for updates…"));

    updates.set(UpdateStatus::of(Kind::upToDate));
    EXPECT_EQ(QApplication::focusWidget(), check);
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("checkForUpdates")), check);
}

TEST_F(AboutCardTest, downloadAndUpdateInstallsTheVersionTheDialogNamed)
{
    updates.set(UpdateStatus::available(QStringLiteral("4.2.0"), false), manifest(QStringLiteral("4.2.0")));
    auto card = makeCard();
    card->findChild<QPushButton*>(QStringLiteral("installUpdate"))->click();
    QMessageBox* dialog = card->confirmation();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("Update to Zarvo Client 4.2.0?"));

    // A newer version found while the dialog is open is not what the user agreed to.
    updates.set(UpdateStatus::available(QStringLiteral("4.3.0"), false), manifest(QStringLiteral("4.3.0")));
    dialog->findChild<QPushButton*>(QStringLiteral("downloadAndUpdate"))->click();
    ASSERT_EQ(updates.installed.size(), 1);
    EXPECT_EQ(updates.installed[0], manifest(QStringLiteral("4.2.0")));
    EXPECT_FALSE(card->confirmation());

    card->confirmInstall();
    ASSERT_TRUE(card->confirmation());
    card->confirmation()->findChild<QPushButton*>(QStringLiteral("notNow"))->click();
    EXPECT_FALSE(card->confirmation());
    EXPECT_EQ(updates.installed.size(), 1) << "\"Not now\" starts nothing";

    // Nothing on offer when asked: the dialog may show, but nothing is installed.
    updates.set(UpdateStatus::available(QStringLiteral("4.3.0"), true));
    card->confirmInstall();
    ASSERT_TRUE(card->confirmation());
    EXPECT_EQ(card->confirmation()->text(), QStringLiteral("Update to Zarvo Client 4.3.0?"));
    card->confirmation()->findChild<QPushButton*>(QStringLiteral("downloadAndUpdate"))->click();
    EXPECT_EQ(updates.installed.size(), 1);
}

// The protection view-model asks the signature library on its queue, the binding the tunnel service on its own;
// the rows wait for the answers and follow them.
TEST_F(AboutCardTest, capabilityRowsFollowTheLateAnswers)
{
    signatureScanning.reset();
    const OpenVPNCapability::Report classical { QStringLiteral("/usr/sbin/openvpn"), false,
        QStringLiteral("OpenVPN 2.6.3"), {}, true };
    engine.reset();
    auto card = makeCard();
    const auto scanning = [&] { return card->findChild<QLabel*>(QStringLiteral("signatureScanningRowValue"))->text(); };
    const auto summary = [&] { return card->findChild<QLabel*>(QStringLiteral("tunnelEngineSummary")); };
    EXPECT_EQ(scanning(), QStringLiteral("Checking…"));
    EXPECT_EQ(summary()->text(), QStringLiteral("Checking…"));
    EXPECT_EQ(summary()->palette().color(QPalette::WindowText), Theme::textSecondary());

    signatureScanning = false;
    engine = classical;
    emit updates.changed();
    EXPECT_EQ(scanning(), QStringLiteral("Missing"));
    EXPECT_EQ(summary()->text(), classical.summary());
    EXPECT_EQ(summary()->palette().color(QPalette::WindowText), Theme::warning());
}

TEST_F(AboutCardTest, capabilityRowsShowWhatIsMissing)
{
    postQuantum = false;
    engine->postQuantumGroups.clear();
    auto card = makeCard();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("postQuantumRowValue"))->text(), QStringLiteral("Missing"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("postQuantumDiagnostics"))->text(),
        QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client."));
    auto* summary = card->findChild<QLabel*>(QStringLiteral("tunnelEngineSummary"));
    EXPECT_EQ(summary->text(), engine->summary());
    EXPECT_EQ(summary->palette().color(QPalette::WindowText), Theme::warning());
    EXPECT_EQ(
        card->findChild<QLabel*>(QStringLiteral("signatureScanningRowValue"))->text(), QStringLiteral("Available"));

    postQuantum = true;
    engine->postQuantumGroups = { QStringLiteral("X25519MLKEM768") };
    auto available = makeCard();
    EXPECT_EQ(
        available->findChild<QLabel*>(QStringLiteral("postQuantumRowValue"))->text(), QStringLiteral("Available"));
    EXPECT_FALSE(available->findChild<QLabel*>(QStringLiteral("postQuantumDiagnostics")));
    EXPECT_EQ(
        available->findChild<QLabel*>(QStringLiteral("tunnelEngineSummary"))->palette().color(QPalette::WindowText),
        Theme::textSecondary());

    revealWorks = false;
    available->findChild<QPushButton*>(QStringLiteral("revealData"))->click();
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(
        page.feedback(), (SettingsPageState::Feedback { QStringLiteral("The data folder could not be shown."), true }));
}

} // namespace
} // namespace zarvo
