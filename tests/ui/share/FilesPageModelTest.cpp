/*
 * Drives FilesPageModel without widgets or a network: the recording services keep each call open
 * until the test finishes it with a value or an error. Page wires the model to those fakes and to
 * a shared view model that holds connection, peers and pending sends. A refresh asks for peers
 * first and for drive details after that, so tests must answer in that order. Answers come back
 * through the event loop, which is why most checks follow a waitUntil. The last tests cover the
 * drive's texts and the raw values of the send modes as plain functions.
 */
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/UI/Features/Transfer/DriveTexts.h"
#include "ZarvoClient/UI/Features/Transfer/WhenReady.h"

#include "GuiThreadReads.h"
#include "ShareFakes.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The two flags are qkd off and reachable on. The address is the same for each peer, so two of
// them differ just by common name, name and email.
TransferPeer peer(const QString& commonname, const QString& name = {}, const QString& email = {})
{
    return { commonname, name, email, QStringLiteral("10.17.0.5"), false, true };
}

// The QFile closes as it goes out of scope, so the bytes are on disk before the model asks for the
// size. EXPECT is used because ASSERT cannot return from a function with a result.
QString writeFile(const QString& name, const QByteArray& content)
{
    const test::TestsOwnReads own;
    const QString path = QDir(test::processRoot()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

QList<NotificationRecord> storedNotifications()
{
    const test::TestsOwnReads own;
    return NotificationStore::shared().all();
}

TransferFailure refusal(QKDControlError::Code code)
{
    return { QKDControlError { code } };
}

// The email is what the drive user name falls back to without a profile, and the device ID is what
// the address request must carry.
AccountRecord account()
{
    AccountRecord account;
    account.email = QStringLiteral("u@x.test");
    account.deviceID = QStringLiteral("dev-1");
    return account;
}

// The model is declared last because it is built from the other three members; it is also
// destroyed before them.
struct Page
{
    test::SharePageViewModel share;
    test::RecordingShareServices services;
    test::RecordingDriveWindow driveWindow;
    FilesPageModel model { share.viewModel, services, driveWindow };

    // Chooses the file and returns once its size is known.
    void choose(const QString& path)
    {
        // Sizes are read in the background. A send started before the size is known could not show
        // a total, and a missing file would make this wait fail because its size stays empty.
        model.chooseFile(path);
        ASSERT_TRUE(test::waitUntil([&] { return model.fileSize().has_value(); }));
    }

    // Answers the refresh that is running.
    void finishHydrate(const QList<TransferPeer>& peers, std::optional<DriveUsage> usage = {})
    {
        // Details are requested once the peers have been answered, hence the wait between the two.
        // An earlier detail call would satisfy that wait at once, so this helper suits the first
        // refresh of a Page; a later one has to count the calls.
        services.peerCalls.back().finish(peers);
        ASSERT_TRUE(test::waitUntil([&] { return !services.detailCalls.empty(); }));
        services.detailCalls.back().finish(usage);
        ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading(); }));
    }
};

TEST(FilesPageModelTest, RefreshesOnlyWhileConnectedAndOneAtATime)
{
    Page page;
    page.share.viewModel.setConnectionState(ConnectionState::disconnected);
    page.model.setShown(true);
    // Showing the page while disconnected must not ask for anything; connecting while it is shown
    // then starts the first refresh by itself.
    EXPECT_TRUE(page.services.peerCalls.empty());

    page.share.viewModel.setConnectionState(ConnectionState::connected);
    ASSERT_EQ(page.services.peerCalls.size(), 1u);
    EXPECT_TRUE(page.model.isLoading());
    // Both a mode change and a direct hydrate() arrive while the first refresh is open, and
    // neither may add a second peer call.
    page.model.setSendMode(SendMode::drive);
    page.model.hydrate();
    EXPECT_EQ(page.services.peerCalls.size(), 1u);

    page.finishHydrate({ peer(QStringLiteral("a")) }, DriveUsage { 1.5, 2.0 });
    EXPECT_EQ(page.model.peers(), QList<TransferPeer> { peer(QStringLiteral("a")) });
    EXPECT_EQ(page.model.drive(), (DriveUsage { 1.5, 2.0 }));

    // With the first refresh done, the same kind of mode change does start a new one.
    page.model.setSendMode(SendMode::direct);
    ASSERT_EQ(page.services.peerCalls.size(), 2u);
    page.services.peerCalls.back().finish({});
    ASSERT_TRUE(test::waitUntil([&] { return page.services.detailCalls.size() == 2; }));
    // Failed details still end the refresh, and the usage of 1.5 out of 2.0 from the previous one
    // is dropped instead of being kept as stale data.
    page.services.detailCalls.back().finish(std::unexpected(DriveHTTPError { DriveHTTPError::Code::timeout, {} }));
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.isLoading(); }));
    EXPECT_EQ(page.model.drive(), std::nullopt);

    // Neither losing the connection nor hiding the page counts as a reason to refresh, so the
    // count stays at two.
    page.share.viewModel.setConnectionState(ConnectionState::error);
    page.model.setShown(false);
    EXPECT_EQ(page.services.peerCalls.size(), 2u);
}

TEST(FilesPageModelTest, SendIsEnabledOnlyWithFileRecipientsAndNothingRunning)
{
    Page page;
    EXPECT_FALSE(page.model.canSend());
    page.model.chooseFile(writeFile(QStringLiteral("f.txt"), "12345"));
    EXPECT_FALSE(page.model.canSend());
    page.model.toggleRecipient(QStringLiteral("a"));
    // No wait for the file size comes before this, so a file and one ticked recipient are enough
    // to enable sending.
    EXPECT_TRUE(page.model.canSend());
    // A direct send that waits for the other side's answer blocks a new one, even though file and
    // recipients are still chosen.
    page.share.viewModel.setPendingSend(PeerFile { QStringLiteral("Ann"), QStringLiteral("f.txt") });
    EXPECT_FALSE(page.model.canSend());
    page.share.viewModel.setPendingSend(std::nullopt);

    // Toggling works both ways: a is ticked, b is added, and the second toggle of a removes it,
    // which leaves b.
    page.model.toggleRecipient(QStringLiteral("b"));
    page.model.toggleRecipient(QStringLiteral("a"));
    EXPECT_EQ(page.model.selectedPeers(), QSet<QString> { QStringLiteral("b") });

    // The groups tab is locked in the model itself, so the request is ignored and the tab stays on
    // users.
    page.model.setRecipientTab(RecipientTab::groups);
    EXPECT_EQ(page.model.recipientTab(), RecipientTab::users);
}

TEST(FilesPageModelTest, DriveSendReportsSuccessAndClearsProgressLater)
{
    Page page;
    // The switch to drive mode starts the refresh that finishHydrate answers; without it there
    // would be no peer call to finish.
    page.model.setSendMode(SendMode::drive);
    page.finishHydrate({ peer(QStringLiteral("a"), QStringLiteral("Ann")), peer(QStringLiteral("b")) });
    const QString file = writeFile(QStringLiteral("report.pdf"), "12345");
    page.choose(file);
    page.model.toggleRecipient(QStringLiteral("a"));
    // Ticked names are matched against the loaded peers when sending: "gone" matches none and is
    // left out, b was never ticked, so just Ann's record reaches the upload.
    page.model.toggleRecipient(QStringLiteral("gone"));
    page.model.send();

    ASSERT_EQ(page.services.uploads.size(), 1u);
    EXPECT_EQ(page.services.uploads[0].filePath, file);
    EXPECT_EQ(
        page.services.uploads[0].recipients, QList<TransferPeer> { peer(QStringLiteral("a"), QStringLiteral("Ann")) });
    EXPECT_TRUE(page.services.uploads[0].groups.isEmpty());
    // Progress appears as soon as send() returns, before the service reports anything: 0 of 5
    // bytes, the length of "12345". Its presence also keeps canSend() false.
    EXPECT_EQ(page.model.progress(),
        (TransferProgress { QStringLiteral("report.pdf"), 0, 5, QStringLiteral("the company drive"),
            QStringLiteral("send"), false, {} }));
    EXPECT_FALSE(page.model.canSend());

    page.services.uploads[0].call.finish(QStringLiteral("stored"));
    // The cleared file path marks the end of the send. Progress outlives it for a while, so that
    // the user sees the finished state.
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.filePath(); }));
    ASSERT_TRUE(page.model.progress());
    EXPECT_TRUE(page.model.progress()->finished);
    // The fake never reported progress, so the model itself raises the count from 0 to the full 5
    // bytes on success.
    EXPECT_EQ(page.model.progress()->bytesTransferred, 5);
    EXPECT_TRUE(page.model.selectedPeers().isEmpty());
    QList<NotificationRecord> notifications;
    // The notice is stored in the background and may come after the model has settled, so the
    // store is asked repeatedly.
    ASSERT_TRUE(test::waitUntil([&] {
        notifications = storedNotifications();
        return !notifications.isEmpty();
    }));
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications[0].severity, Severity::success);
    EXPECT_EQ(notifications[0].message, QStringLiteral("Uploaded report.pdf to the company drive."));

    // The finished progress goes away without any further action.
    EXPECT_TRUE(test::waitUntil([&] { return !page.model.progress(); }));
}

TEST(FilesPageModelTest, FailedDriveSendShowsTheErrorAndClearsProgressAtOnce)
{
    Page page;
    page.model.setSendMode(SendMode::drive);
    page.finishHydrate({});
    page.model.chooseFile(writeFile(QStringLiteral("f.txt"), "1"));
    page.model.toggleRecipient(QStringLiteral("a"));
    page.model.send();
    ASSERT_EQ(page.services.uploads.size(), 1u);
    // An empty peer list means that the ticked a matches nobody, yet the upload starts, with no
    // recipients. A direct send in the same position sends nothing.
    EXPECT_TRUE(page.services.uploads[0].recipients.isEmpty());

    const DriveHTTPError error { DriveHTTPError::Code::transport, QStringLiteral("HTTP 500: full") };
    page.services.uploads[0].call.finish(std::unexpected(error));
    ASSERT_TRUE(test::waitUntil([&] { return page.model.error().has_value(); }));
    // The page error keeps the original drive error inside and passes its description on
    // unchanged, without a prefix.
    EXPECT_EQ(page.model.error(), (SharePageError { SharePageError::Code::uploadFailed, error, {} }));
    EXPECT_EQ(page.model.error()->description(), error.description());
    // Unlike after a success, no finished progress lingers, and the file choice is dropped too.
    EXPECT_FALSE(page.model.progress());
    EXPECT_FALSE(page.model.filePath());

    // Choosing another file is what clears the old error.
    page.choose(writeFile(QStringLiteral("g.txt"), "1"));
    EXPECT_FALSE(page.model.error());
    // The size came from the queue the notices go through: a notice of the failure would be stored by now.
    EXPECT_TRUE(storedNotifications().isEmpty());
}

TEST(FilesPageModelTest, TheChosenFilesSizeIsReadForTheLastChoice)
{
    Page page;
    const QString small = writeFile(QStringLiteral("small.txt"), "12");
    const QString large = writeFile(QStringLiteral("large.txt"), QByteArray(2048, 'x'));
    const QString missing = QDir(test::processRoot()).filePath(QStringLiteral("missing.txt"));
    const struct
    {
        const char* name;
        QStringList chosen;
        std::optional<qint64> size;
    } cases[] = {
        { "a file", { small }, 2 },
        { "a file that is not there, chosen after one that is", { large, missing }, std::nullopt },
    };
    // One Page serves both cases, so the second starts with the size 2 left by the first. It must
    // end empty: neither that 2 nor the 2048 bytes of the large file may be shown for the missing
    // one.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        for (const QString& path : entry.chosen)
            page.model.chooseFile(path);
        // Sizes come back in the order asked: once a size asked after them is handed over, theirs were too.
        bool settled = false;
        // The model is the context object for the callback. Capturing settled by reference works
        // because the wait below keeps it in scope until the callback has run.
        whenReady(page.share.viewModel.sizeOf(small), &page.model, [&](std::optional<qint64>) { settled = true; });
        ASSERT_TRUE(test::waitUntil([&] { return settled; }));
        EXPECT_EQ(page.model.filePath(), entry.chosen.last());
        EXPECT_EQ(page.model.fileSize(), entry.size);
    }
}

TEST(FilesPageModelTest, DirectSendGoesToEachRecipientInTurn)
{
    Page page;
    // The peers cover the fallbacks for the name shown: Ann has a name, the second has just an
    // email, and the third has neither, so the common name c is shown.
    const TransferPeer ann = peer(QStringLiteral("a"), QStringLiteral("Ann"));
    const TransferPeer bob = peer(QStringLiteral("b"), {}, QStringLiteral("bob@x.test"));
    const TransferPeer cid = peer(QStringLiteral("c"));
    const TransferPeer dee = peer(QStringLiteral("d"), QStringLiteral("Dee"));
    const TransferPeer eve = peer(QStringLiteral("e"), QStringLiteral("Eve"));
    page.share.showRelayPeers({ ann, bob, cid, dee, eve });
    const QString file = writeFile(QStringLiteral("f.txt"), "1234");
    page.model.chooseFile(file);
    for (const TransferPeer& each : page.share.viewModel.transferPeers())
        page.model.toggleRecipient(each.commonname);
    page.model.send();

    // One outcome for each peer, in the order they are listed. The loop relies on step i belonging
    // to peer i.
    const struct
    {
        const char* name;
        QString shown;
        std::optional<TransferFailure> failure;
    } steps[] = {
        { "accepted", QStringLiteral("Ann"), std::nullopt },
        { "refused", QStringLiteral("bob@x.test"), refusal(QKDControlError::Code::refused) },
        { "unreachable", QStringLiteral("c"), refusal(QKDControlError::Code::unreachable) },
        { "interrupted", QStringLiteral("Dee"), refusal(QKDControlError::Code::interrupted) },
        { "qkd unavailable", QStringLiteral("Eve"), refusal(QKDControlError::Code::qkdUnavailable) },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].name);
        // Expecting exactly i + 1 sends shows that the next one starts after the previous one has
        // ended, whether it succeeded or failed.
        ASSERT_TRUE(test::waitUntil([&] { return page.services.sends.size() == i + 1; }));
        auto& send = page.services.sends[i];
        EXPECT_EQ(send.peer, page.share.viewModel.transferPeers()[qsizetype(i)]);
        EXPECT_EQ(send.filePath, file);
        // Until the other side reacts, the send is pending under the recipient's shown name.
        EXPECT_EQ(page.share.viewModel.pendingSend(), (PeerFile { steps[i].shown, QStringLiteral("f.txt") }));
        if (!steps[i].failure) {
            const TransferProgress moving { QStringLiteral("f.txt"), 2, 4, QStringLiteral("Ann"),
                QStringLiteral("send"), false, {} };
            // The first progress report, 2 of 4 bytes, proves that the recipient accepted: it
            // becomes the model's progress and the pending entry goes away.
            send.onProgress(moving);
            ASSERT_TRUE(test::waitUntil([&] { return page.model.progress() == moving; }));
            EXPECT_FALSE(page.share.viewModel.pendingSend());
            send.call.finish({});
        } else {
            // A failure with one recipient must not stop the loop; the next step's wait would time
            // out if it did.
            send.call.finish(std::unexpected(*steps[i].failure));
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.filePath(); }));
    // The refusal is kept apart from errors, as a declined send, and the three later failures do
    // not overwrite it.
    EXPECT_EQ(
        page.share.viewModel.declinedSend(), (PeerFile { QStringLiteral("bob@x.test"), QStringLiteral("f.txt") }));
    ASSERT_TRUE(page.model.error());
    // After all five outcomes the page error is Eve's, the last one, with her shown name in front
    // so that the user knows whose send failed.
    EXPECT_EQ(page.model.error()->code, SharePageError::Code::sendFailed);
    EXPECT_EQ(page.model.error()->description(),
        QStringLiteral("Eve: ") + refusal(QKDControlError::Code::qkdUnavailable).description());
    EXPECT_FALSE(page.share.viewModel.pendingSend());
    EXPECT_TRUE(page.model.selectedPeers().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return !page.model.progress(); }));
}

TEST(FilesPageModelTest, DirectSendToUsersWhoLeftSendsNothing)
{
    Page page;
    page.model.chooseFile(writeFile(QStringLiteral("f.txt"), "1"));
    page.model.toggleRecipient(QStringLiteral("left"));
    page.model.send();
    // Nobody matches the ticked name, so there is nothing to wait for: send() itself clears the
    // file and the selection, and does not treat this as an error.
    EXPECT_TRUE(page.services.sends.empty());
    EXPECT_FALSE(page.model.filePath());
    EXPECT_TRUE(page.model.selectedPeers().isEmpty());
    EXPECT_FALSE(page.model.error());
}

TEST(FilesPageModelTest, OpeningTheDriveAsksAsTheProfileAndOpensTheWindow)
{
    Page page;
    // The profile has no name of its own, so the user name comes from its file name: "office.ovpn"
    // becomes "office".
    page.share.viewModel.setIdentity(account(), DriveTexts::SelectedProfile { {}, QStringLiteral("office.ovpn") });

    page.model.openCompanyDrive();
    EXPECT_TRUE(page.model.isOpeningDrive());
    ASSERT_EQ(page.services.addresses.size(), 1u);
    EXPECT_EQ(page.services.addresses[0].username, QStringLiteral("office"));
    EXPECT_EQ(page.services.addresses[0].deviceID, QStringLiteral("dev-1"));
    // A failed request ends the opening state and is reported as unreachable, with the drive
    // error's own text after the prefix.
    page.services.addresses[0].call.finish(std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} }));
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.isOpeningDrive(); }));
    ASSERT_TRUE(page.model.error());
    EXPECT_EQ(page.model.error()->code, SharePageError::Code::driveUnreachable);
    EXPECT_EQ(page.model.error()->description(),
        QStringLiteral("Could not reach the company drive: Connect to the VPN first — these services are only "
                       "reachable inside the tunnel."));

    page.model.openCompanyDrive();
    // The request succeeds here but holds no address. That is a separate outcome from a failed
    // request and has its own code and text.
    page.services.addresses[1].call.finish(std::optional<QUrl>());
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.isOpeningDrive(); }));
    ASSERT_TRUE(page.model.error());
    EXPECT_EQ(page.model.error()->code, SharePageError::Code::driveAddressUnavailable);
    EXPECT_EQ(page.model.error()->description(), QStringLiteral("The company drive address is unavailable."));

    const QUrl address(QStringLiteral("http://10.17.0.1:8001/creating_welcome_session?token=t"));
    page.model.openCompanyDrive();
    page.services.addresses[2].call.finish(std::optional<QUrl>(address));
    ASSERT_TRUE(test::waitUntil([&] { return !page.model.isOpeningDrive(); }));
    // The window gets the address exactly as it was received, query included. The error from the
    // previous attempt is still there, since a successful opening does not clear it.
    EXPECT_EQ(page.driveWindow.opened, QList<QUrl> { address });
    EXPECT_EQ(page.model.error()->description(), QStringLiteral("The company drive address is unavailable."));

    // A window that cannot show the drive says so where the page shows its errors.
    ASSERT_EQ(page.driveWindow.failures.size(), 1);
    // The window reports failure later, through the callback it was given on opening, and that
    // report replaces the older error.
    page.driveWindow.failures[0](QStringLiteral("The company drive's window could not start."));
    EXPECT_EQ(page.model.error()->code, SharePageError::Code::driveWindowFailed);
    EXPECT_EQ(page.model.error()->description(), QStringLiteral("The company drive's window could not start."));
}

TEST(DriveTextsTest, LabelAndUserName)
{
    // Values below 100 get one decimal and values from 100 up get none, so 50 reads "50.0" and 250
    // reads "250". The choice is made before rounding: 99.96 is below 100 and therefore becomes
    // "100.0".
    const std::pair<std::optional<DriveUsage>, const char*> labels[] = {
        { std::nullopt, "Access Company Drive" },
        { DriveUsage { 3.2, 100 }, "Access Company Drive (3.2 GB / 100 GB)" },
        { DriveUsage { 0, 50 }, "Access Company Drive (0.0 GB / 50.0 GB)" },
        { DriveUsage { 99.96, 250 }, "Access Company Drive (100.0 GB / 250 GB)" },
    };
    for (const auto& [usage, text] : labels) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DriveTexts::label(usage), QString::fromUtf8(text));
    }

    const AccountRecord user = account();
    using Profile = DriveTexts::SelectedProfile;
    // The order of preference is profile name, profile file name, account email, then empty. Just
    // the ending ".ovpn" is cut, so "office.v2.ovpn" keeps its inner dot and "dir.d/office" stays
    // whole.
    const struct
    {
        std::optional<Profile> profile;
        std::optional<AccountRecord> account;
        const char* expected;
    } names[] = {
        { Profile { QStringLiteral("Office"), QStringLiteral("office.ovpn") }, user, "Office" },
        { Profile { {}, QStringLiteral("office.v2.ovpn") }, user, "office.v2" },
        { Profile { {}, QStringLiteral("dir.d/office") }, user, "dir.d/office" },
        { std::nullopt, user, "u@x.test" },
        { std::nullopt, std::nullopt, "" },
    };
    for (const auto& entry : names) {
        SCOPED_TRACE(entry.expected);
        EXPECT_EQ(DriveTexts::userName(entry.profile, entry.account), QString::fromUtf8(entry.expected));
    }
}

TEST(SendModeTest, RawValuesAreExact)
{
    // Matching is case-sensitive, and an unknown value gives no mode instead of a default. The
    // list order is fixed as well, drive before direct.
    EXPECT_EQ(sendModeFromRawValue(QStringLiteral("drive")), SendMode::drive);
    EXPECT_EQ(sendModeFromRawValue(QStringLiteral("Drive")), std::nullopt);
    EXPECT_EQ(recipientTabFromRawValue(QStringLiteral("groups")), RecipientTab::groups);
    EXPECT_EQ(allSendModes(), (QList<SendMode> { SendMode::drive, SendMode::direct }));
}

} // namespace
} // namespace zarvo
