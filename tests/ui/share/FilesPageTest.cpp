/*
 * Checks what FilesPage displays for a given model state and what clicks on it do to the model.
 * Shown builds the page over a real FilesPageModel with recording services, so tests either set
 * the model or answer its calls and then look up widgets by object name. The helpers do not show
 * the page as a window, so visibility is asked relative to the page with isVisibleTo. Several
 * tests also render the page under a name of their own. The final test covers SlidingToggle alone.
 */
#include "ZarvoClient/UI/Features/Transfer/FilesPage.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Features/Transfer/DriveCard.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"
#include "ZarvoClient/UI/Features/Transfer/RecipientList.h"
#include "ZarvoClient/UI/Features/Transfer/SlidingToggle.h"
#include "ZarvoClient/UI/Features/Transfer/TransferLegend.h"

#include "Render.h"
#include "ShareFakes.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvo {
namespace {

// The page comes last because it is built from the model, and so it is destroyed first.
struct Shown
{
    test::SharePageViewModel share;
    test::RecordingShareServices services;
    test::RecordingDriveWindow driveWindow;
    FilesPageModel model { share.viewModel, services, driveWindow };
    std::unique_ptr<FilesPage> page;

    explicit Shown(ConnectionState state = ConnectionState::connected)
    {
        // The state is set before the page exists, so the page is built for that state and not
        // switched to it afterwards.
        share.viewModel.setConnectionState(state);
        page = std::make_unique<FilesPage>(model);
        page->resize(420, 640);
    }

    // The recipient rows the list shows.
    QList<QModelIndex> rows() const
    {
        // A hidden list gives no rows even if its model still holds some, since the user would see
        // none.
        QListView* list = page->findChild<RecipientList*>()->rows();
        QList<QModelIndex> shownRows;
        if (!list->isVisibleTo(page.get()))
            return shownRows;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            shownRows.append(list->model()->index(row, 0));
        return shownRows;
    }

    void click(const QModelIndex& row) const
    {
        QListView* list = page->findChild<RecipientList*>()->rows();
        // Item views lay out their rows lazily. Forcing it here gives visualRect a real position
        // to click, and the click goes to the viewport because that is the widget that receives
        // mouse events for rows.
        list->doItemsLayout();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    }

    // Replaced pieces linger hidden until the event loop deletes them: only the shown one counts.
    QString text(const char* objectName) const
    {
        // With no visible label of that name the result is an empty string, so a test that expects
        // "" accepts a hidden label as well as a blank one.
        for (const QLabel* label : page->findChildren<QLabel*>(QString::fromLatin1(objectName)))
            if (label->isVisibleTo(page.get()))
                return label->text();
        return {};
    }

    bool visible(const char* objectName) const
    {
        // As with labels, several widgets may share the name for a moment; one visible among them
        // is enough.
        const auto widgets = page->findChildren<QWidget*>(QString::fromLatin1(objectName));
        return std::any_of(
            widgets.begin(), widgets.end(), [&](const QWidget* widget) { return widget->isVisibleTo(page.get()); });
    }
};

TransferPeer peer(const char* commonname, const char* name, bool qkd, bool reachable)
{
    return { commonname, name, {}, QStringLiteral("10.17.0.7"), qkd, reachable };
}

TEST(FilesPageTest, OfflinePageShowsOnlyTheBanner)
{
    Shown shown(ConnectionState::disconnected);
    EXPECT_TRUE(shown.visible("offlineBanner"));
    EXPECT_FALSE(shown.visible("sendModeToggle"));
    EXPECT_FALSE(shown.visible("recipientList"));
    EXPECT_FALSE(shown.visible("sendBar"));
    test::render(*shown.page, QStringLiteral("share-offline"));
}

TEST(FilesPageTest, DirectModeListsTheRelayUsers)
{
    Shown shown;
    shown.share.showRelayPeers(
        { peer("q", "Quinn", true, true), peer("c", "Casey", false, true), peer("u", "<b>Una</b>", true, false) });

    const auto rows = shown.rows();
    ASSERT_EQ(rows.size(), 3);
    // Being reachable comes before QKD: Quinn has both and reads "QKD Connected", while the third
    // peer has QKD but is unreachable, so it gets no tooltip and a disabled row.
    EXPECT_EQ(rows[0].data(Qt::ToolTipRole).toString(), QStringLiteral("QKD Connected"));
    EXPECT_EQ(rows[1].data(Qt::ToolTipRole).toString(), QStringLiteral("Connected"));
    EXPECT_TRUE(rows[2].data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(rows[2].flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(shown.visible("transferLegend"));
    EXPECT_TRUE(shown.visible("legendQKD"));
    EXPECT_FALSE(shown.visible("driveCard"));
    EXPECT_FALSE(shown.page->findChild<QPushButton*>(QStringLiteral("sendFile"))->isEnabled());
    // Tests find buttons by object name, so a button without one could not be reached from here.
    for (const QAbstractButton* button : shown.page->findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->objectName().isEmpty());
    }

    shown.click(rows[2]);
    EXPECT_TRUE(shown.model.selectedPeers().isEmpty()) << "an unreachable user cannot be ticked";
    shown.click(rows[1]);
    EXPECT_EQ(shown.model.selectedPeers(), QSet<QString> { QStringLiteral("c") });
    // The rows are fetched again because indexes taken before the click need not survive a change
    // of the model.
    EXPECT_TRUE(shown.rows()[1].data(RecipientListModel::selectedRole).toBool());
    test::render(*shown.page, QStringLiteral("share-direct"));
}

TEST(FilesPageTest, TabFollowsTheScreen)
{
    Shown shown;
    shown.share.showRelayPeers({ peer("q", "Quinn", true, true), peer("c", "Casey", false, true) });
    // The helper returns the tab steps that disagree with the screen order. Joined into one
    // string, they are printed in the failure message.
    EXPECT_EQ(test::tabStepsAgainstTheScreen(*shown.page).join(QStringLiteral("; ")).toStdString(), "");
}

TEST(FilesPageTest, EmptyListSaysWhy)
{
    const struct
    {
        SendMode mode;
        bool loading;
        const char* title;
        const char* hint;
    } cases[] = {
        { SendMode::direct, false, "No other Zarvo users are online right now.",
            "Users appear here when the gateway reports them online." },
        { SendMode::drive, false, "No recipients available on the company drive.",
            "Users appear here when the gateway reports them online." },
        { SendMode::direct, true, "Looking for users…", "" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.title);
        Shown shown;
        shown.model.setSendMode(entry.mode);
        // Choosing the mode that is already set may start no refresh, and back() on an empty
        // container is undefined, so the calls are answered just when there are some.
        if (!entry.loading && !shown.services.peerCalls.empty()) {
            shown.services.peerCalls.back().finish({});
            ASSERT_TRUE(test::waitUntil([&] { return !shown.services.detailCalls.empty(); }));
            shown.services.detailCalls.back().finish(std::nullopt);
            ASSERT_TRUE(test::waitUntil([&] { return !shown.model.isLoading(); }));
        }
        // The refresh is started and left unanswered, which keeps the page in its loading state
        // for the checks below.
        if (entry.loading)
            shown.model.hydrate();
        EXPECT_EQ(shown.model.isLoading(), entry.loading);
        EXPECT_EQ(shown.text("recipientsEmptyTitle"), QString::fromUtf8(entry.title));
        EXPECT_EQ(shown.text("recipientsEmptyHint"), QString::fromUtf8(entry.hint));
        EXPECT_EQ(shown.visible("recipientsLoading"), entry.loading);
    }
}

TEST(FilesPageTest, DriveCardShowsUsageOrWhyNot)
{
    // A bar of -1 means that the bar must be hidden. Other values are thousandths of the total: 25
    // of 100 gives 250, and 3 of 2 would give 1500 but is held at 1000. A total of zero allows no
    // ratio, so the status line replaces the bar while the caption still prints the numbers.
    const struct
    {
        const char* name;
        std::optional<DriveUsage> usage;
        const char* caption;
        const char* status;
        int bar;
    } cases[] = {
        { "no details", std::nullopt, "Access Company Drive",
            "Drive details unavailable — the storage server did not answer.", -1 },
        { "zero total", DriveUsage { 2, 0 }, "Access Company Drive (2.0 GB / 0.0 GB)",
            "Drive details unavailable — the storage server did not answer.", -1 },
        { "quarter", DriveUsage { 25, 100 }, "Access Company Drive (25.0 GB / 100 GB)", "", 250 },
        { "over full", DriveUsage { 3, 2 }, "Access Company Drive (3.0 GB / 2.0 GB)", "", 1000 },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Shown shown;
        shown.model.setSendMode(SendMode::drive);
        shown.services.peerCalls.back().finish({ peer("d", "Dana", false, true) });
        ASSERT_TRUE(test::waitUntil([&] { return !shown.services.detailCalls.empty(); }));
        shown.services.detailCalls.back().finish(entry.usage);
        ASSERT_TRUE(test::waitUntil([&] { return !shown.model.isLoading(); }));

        EXPECT_TRUE(shown.visible("driveCard"));
        EXPECT_FALSE(shown.visible("transferLegend"));
        EXPECT_EQ(shown.text("driveCaption"), QString::fromUtf8(entry.caption));
        EXPECT_EQ(shown.text("driveStatus"), QString::fromUtf8(entry.status));
        const auto* bar = shown.page->findChild<QProgressBar*>(QStringLiteral("driveUsage"));
        EXPECT_EQ(bar->isVisibleTo(shown.page.get()), entry.bar >= 0);
        if (entry.bar >= 0) {
            EXPECT_EQ(bar->value(), entry.bar);
        }
        // The recipients are listed whatever the state of the drive details.
        EXPECT_EQ(shown.rows().size(), 1);
        // Spaces become dashes in the picture's name, as in "share-drive-no-details".
        test::render(*shown.page, QStringLiteral("share-drive-") + QString::fromLatin1(entry.name).replace(' ', '-'));
    }
}

TEST(FilesPageTest, LockedSegmentCannotBeChosen)
{
    Shown shown;
    auto* groups = shown.page->findChild<QAbstractButton*>(QStringLiteral("segment-groups"));
    ASSERT_TRUE(groups);
    EXPECT_FALSE(groups->isEnabled());
    // Qt ignores click() on a disabled button, so the tab must stay on users. The drive segment
    // below shows that an enabled one does reach the model.
    groups->click();
    EXPECT_EQ(shown.model.recipientTab(), RecipientTab::users);

    shown.page->findChild<QAbstractButton*>(QStringLiteral("segment-drive"))->click();
    EXPECT_EQ(shown.model.sendMode(), SendMode::drive);
    test::render(*shown.page, QStringLiteral("share-locked-groups"));
}

TEST(SlidingToggleTest, ThumbSlidesToTheChosenSegment)
{
    SlidingToggle toggle({ { "a", "A", std::nullopt, false }, { "b", "B", std::nullopt, false } }, "a");
    toggle.resize(300, SlidingToggle::height);
    toggle.show();
    // Two segments share the width of 300, which makes 150 each and puts the second one's thumb at
    // offset 150.
    EXPECT_EQ(toggle.segmentWidth(), 150);
    EXPECT_EQ(toggle.thumbOffset(), 0);
    toggle.setSelection("b");
    // The thumb is animated: right after the selection it has not arrived yet, and the wait below
    // lets the slide finish.
    EXPECT_LT(toggle.thumbOffset(), 150);
    EXPECT_TRUE(test::waitUntil([&] { return toggle.thumbOffset() == 150; }));

    // An unknown id selects the first segment instead of leaving none selected.
    toggle.setSelection("elsewhere");
    EXPECT_EQ(toggle.selectedIndex(), 0);

    SlidingToggle empty({}, "x");
    empty.resize(300, SlidingToggle::height);
    // Without segments the width is not divided by zero; the whole 300 is returned.
    EXPECT_EQ(empty.segmentWidth(), 300);
}

} // namespace
} // namespace zarvo
