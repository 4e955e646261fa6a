/*
 * Checks the fixed table of widgets and the pure functions that decide which of them are listed,
 * which may be opened, and where a window first appears. No window is created: screens, scale,
 * connection state and saved settings are passed in as plain values, so results don't depend on
 * the machine's display. Most tests walk a table of cases, with a trace naming the failing row.
 * The table's order and ids matter throughout, since later tests look descriptors up by id and one
 * indexes the list by position.
 */
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRows.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindow.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace zarvo;
using Size = WidgetDescriptor::Size;

TEST(WidgetRegistry, holdsTheSixWidgetsInPageOrder)
{
    // The full table is written out again so that any change to an id, text, size or flag has to
    // be made on purpose in both places. The order counts too, because entries are compared by
    // index.
    const QList<WidgetDescriptor> expected {
        { "password-vault", "Password vault",
            "Store passwords encrypted with a post-quantum key that never leaves this computer.", "key.fill",
            Size::half, false, true },
        { "secure-notes", "Secure notes", "Short encrypted notes, stored the same way as the vault.", "note.text",
            Size::half, false, true },
        { "protection-rules", "Protection rules", "Choose what the protection engine looks for on this computer.",
            "shield.lefthalf.filled", Size::full, false, false },
        { "pc-scan", "Scan this computer", "Run a quick or full scan and act on what it finds.", "magnifyingglass",
            Size::full, false, false },
        { "remote-desktop", "Remote desktop", "View a colleague's screen, or let them view yours, over the VPN.",
            "display", Size::full, true, false },
        { "ossia", "OSSIA", "Ask about this PC and your Zarvo protection.", "sparkles", Size::full, false, false },
    };
    const QList<WidgetDescriptor>& all = WidgetRegistry::all();
    // Stops the test on a length mismatch, since the loop below indexes expected by positions
    // taken from all.
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].name, expected[i].name);
        EXPECT_EQ(all[i].summary, expected[i].summary);
        EXPECT_EQ(all[i].systemImage, expected[i].systemImage);
        EXPECT_EQ(all[i].size, expected[i].size);
        EXPECT_EQ(all[i].requiresConnection, expected[i].requiresConnection);
        EXPECT_EQ(all[i].ownsData, expected[i].ownsData);
    }
}

TEST(WidgetRegistry, descriptor_matchesOnlyTheExactId)
{
    const struct
    {
        const char* id;
        // Position in WidgetRegistry::all(), or nullopt when the lookup must find nothing.
        // Reordering the registry means changing these numbers as well.
        std::optional<int> row;
    } cases[] = {
        { "password-vault", 0 },
        { "protection-rules", 2 },
        { "ossia", 5 },
        { "remote-desktop", 4 },
        { "Protection-Rules", std::nullopt },
        { "OSSIA", std::nullopt },
        { " pc-scan", std::nullopt },
        { "pc-scan ", std::nullopt },
        { "", std::nullopt },
        { "assistant", std::nullopt },
        { "password_vault", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<WidgetDescriptor> found = WidgetRegistry::descriptor(QString::fromLatin1(c.id));
        // A hit must equal the whole descriptor at that row, not just share its id. The misses
        // show that case, surrounding spaces and underscores are not normalised: "pc-scan " finds
        // nothing although "pc-scan" is registered.
        if (c.row)
            EXPECT_EQ(found, WidgetRegistry::all().at(*c.row));
        else
            EXPECT_FALSE(found.has_value());
    }
}

TEST(WidgetRegistry, sizesFixTheWindowHeight)
{
    // These heights reappear in the opening frames below: a half widget with nothing saved opens
    // 300 high, a full one 600.
    EXPECT_EQ(contentHeight(Size::third), 200);
    EXPECT_EQ(contentHeight(Size::half), 300);
    EXPECT_EQ(contentHeight(Size::full), 600);
}

TEST(WidgetRows, listing_hidesRemoteDesktopAndShowsTheAssistantWhileEitherFlagIsSet)
{
    // remote-desktop is registered but appears in no expected list, whatever the flags. Either
    // flag alone is enough to append ossia, so an assistant granted once stays listed after it is
    // disabled.
    const QStringList four { "password-vault", "secure-notes", "protection-rules", "pc-scan" };
    const struct
    {
        bool enabled;
        bool everGranted;
        QStringList ids;
    } cases[] = {
        { false, false, four },
        { true, false, four + QStringList { "ossia" } },
        { false, true, four + QStringList { "ossia" } },
        { true, true, four + QStringList { "ossia" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", ever granted " << c.everGranted);
        QStringList ids;
        for (const WidgetDescriptor& widget : WidgetRows::listed(c.enabled, c.everGranted))
            ids << widget.id;
        // Compares order as well as membership, so ossia has to come last.
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(WidgetRows, blocked_onlyAConnectionWidgetWithoutAConnectedVPN)
{
    // Dereferencing the optional relies on the id being registered.
    const WidgetDescriptor remote = *WidgetRegistry::descriptor("remote-desktop");
    const WidgetDescriptor vault = *WidgetRegistry::descriptor("password-vault");
    const struct
    {
        ConnectionState state;
        bool remoteBlocked;
    } cases[] = {
        { ConnectionState::connected, false },
        { ConnectionState::connecting, true },
        { ConnectionState::disconnected, true },
        { ConnectionState::error, true },
        { ConnectionState::invalid, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.state).toStdString());
        // Only the connected state unblocks the remote widget; connecting still counts as blocked.
        // The vault doesn't require a connection, so the same states must leave it usable.
        EXPECT_EQ(WidgetRows::isBlocked(remote, c.state), c.remoteBlocked);
        EXPECT_EQ(WidgetRows::canSwitchOrOpen(remote, c.state), !c.remoteBlocked);
        EXPECT_FALSE(WidgetRows::isBlocked(vault, c.state));
        EXPECT_TRUE(WidgetRows::canSwitchOrOpen(vault, c.state));
    }
}

TEST(WidgetRows, activeFromSetting_keepsAListOfStringsWholeAndReadsAnythingElseAsEmpty)
{
    const struct
    {
        const char* name;
        QVariant stored;
        QStringList ids;
    } cases[] = {
        { "missing", QVariant(), {} },
        { "a list with an unknown id", QVariantList { "pc-scan", "retired-widget" }, { "pc-scan", "retired-widget" } },
        { "a string list", QStringList { "ossia" }, { "ossia" } },
        { "an empty list", QVariantList {}, {} },
        { "a single string", QString("pc-scan"), {} },
        { "a number", 3, {} },
        { "a map", QVariantMap { { "pc-scan", true } }, {} },
        { "a list holding a number", QVariantList { "pc-scan", 4 }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids are not checked against the registry, so "retired-widget" survives. One element of
        // another type discards the whole list: "pc-scan" followed by 4 gives an empty list, not
        // "pc-scan" alone. A lone string is not wrapped into a list either.
        EXPECT_EQ(WidgetRows::activeFromSetting(c.stored), c.ids);
    }
}

TEST(WidgetWindow, openingFrame_restoresTheSavedSizeAtLeastTheMinimum)
{
    // Default frames are centred here: a 500 × 300 window gets x = (1920 - 500) / 2 = 710 and y =
    // (1080 - 300) / 2 = 390.
    const QRect primary(0, 0, 1920, 1080);
    const WidgetDescriptor vault = *WidgetRegistry::descriptor("password-vault");
    const WidgetDescriptor rules = *WidgetRegistry::descriptor("protection-rules");
    const struct
    {
        const char* name;
        WidgetDescriptor widget;
        // Text of x, y, width and height, with an optional scale after them. A frame saved at
        // another scale is dropped whole, size included, while one that lies on no screen keeps
        // its size and is centred: (1920 - 700) / 2 = 610.
        const char* saved;
        QRect frame;
    } cases[] = {
        { "nothing saved, half", vault, "", QRect(710, 390, 500, 300) },
        { "nothing saved, full", rules, "", QRect(710, 240, 500, 600) },
        { "malformed", vault, "10 20 x 400", QRect(710, 390, 500, 300) },
        { "saved and on screen", vault, "100 80 700 400", QRect(100, 80, 700, 400) },
        { "saved below the minimum", vault, "100 80 300 100", QRect(100, 80, 500, 200) },
        { "saved on no screen", vault, "5000 80 700 400", QRect(610, 340, 700, 400) },
        { "saved at this scale", vault, "100 80 700 400 1", QRect(100, 80, 700, 400) },
        { "saved at another scale", vault, "0 0 700 400 2", QRect(710, 390, 500, 300) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No main window is passed, so the default position is the centre of the primary screen. A
        // size below the minimum is raised to 500 × 200 without moving the saved corner.
        EXPECT_EQ(WidgetWindow::openingFrame(c.widget, c.saved, { { primary }, primary, 1 }), c.frame);
    }
}

// On a screen smaller than the window (a 1280 × 800 display at scale 2), the window is cut to the screen's room.
TEST(WidgetWindow, openingFrame_neverLargerThanTheScreen)
{
    // A full widget's 600 height is cut to 400 here, and the 500 width leaves (640 - 500) / 2 = 70
    // on each side.
    const QRect small(0, 0, 640, 400);
    const WidgetDescriptor rules = *WidgetRegistry::descriptor("protection-rules");
    const struct
    {
        const char* name;
        const char* saved;
        // With the main window at x = 70, neither side has room for 500 more, so the expected
        // frame moves to the left edge and overlaps it. Staying on the screen wins over staying
        // clear of the main window.
        std::optional<QRect> mainWindow;
        QRect frame;
    } cases[] = {
        { "nothing saved, no main window", "", std::nullopt, QRect(70, 0, 500, 400) },
        { "nothing saved, beside the main window", "", QRect(70, 0, 500, 400), QRect(0, 0, 500, 400) },
        { "saved larger than the screen", "0 0 1000 1200 2", std::nullopt, QRect(0, 0, 640, 400) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = WidgetWindow::openingFrame(rules, c.saved, { { small }, small, 2, c.mainWindow });
        EXPECT_EQ(frame, c.frame);
        // States the rule itself, so a wrong expected frame added to the table would fail too.
        EXPECT_TRUE(small.contains(frame));
    }
}

// Nothing saved: beside the main window, on its screen, never over it.
TEST(WidgetWindow, openingFrame_withNothingSavedOpensBesideTheMainWindow)
{
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1600, 1024);
    const WidgetDescriptor vault = *WidgetRegistry::descriptor("password-vault");
    // The primary screen stays left in both rounds, so the second one shows that the main window's
    // screen decides. A centred 500 wide main window leaves 710 free on each side of the first
    // screen and 550 on the second, enough for the vault's 500.
    for (const QRect& screen : { left, right }) {
        QRect mainWindow(QPoint(), QSize(500, 600));
        mainWindow.moveCenter(screen.center());
        const QRect frame = WidgetWindow::openingFrame(vault, "", { { left, right }, left, 1, mainWindow });
        // Checks the relation instead of exact coordinates, so either side of the main window is
        // accepted.
        EXPECT_FALSE(frame.intersects(mainWindow));
        EXPECT_TRUE(screen.contains(frame));
    }
}
