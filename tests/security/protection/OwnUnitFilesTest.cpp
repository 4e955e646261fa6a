#include "FolderWatchFixture.h"

#include <unistd.h>

namespace zarvo::test {

// Our units are ours only root-owned in the system-wide unit folder; there they are scanned like any new
// file, and anywhere else, or owned by someone else, they are new launch items.
TEST_F(FolderWatchTest, ownUnitFiles_areKnownByPlaceAndOwner)
{
    ZARVO_SKIP_UNLESS_ROOT("makes files owned by another user");
    // Any owner but root will do; a uid without an account needs nothing made on the machine.
    constexpr uid_t otherUser = 64123;
    struct Case
    {
        const char* folder;
        const char* name;
        bool systemUnits;
        bool ownedByRoot;
        bool reported;
    };
    const Case cases[] = {
        { "system-helper", "com.tessarivane.vpn.helper.service", true, true, false },
        { "system-agent", "wazuh-agent.service", true, true, false },
        { "system-foreign", "com.tessarivane.vpn.helper.service", true, false, true },
        { "user-units", "com.tessarivane.vpn.helper.service", false, true, true },
        { "system-other", "other.service", true, true, true },
    };
    QList<WatchedFolder> table;
    for (const Case& item : cases)
        table.append({ folder(item.folder), false, true, item.systemUnits });
    watch(table);

    for (const Case& item : cases) {
        SCOPED_TRACE(item.folder);
        // Made outside and moved in, so its owner is final when it appears.
        const QString staged = folder(QStringLiteral("staged"));
        ASSERT_TRUE(writeFile(staged, eicar() + "\n[Service]\n"));
        if (!item.ownedByRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(staged).constData(), otherUser, otherUser), 0);
        }
        const QString path = folder(item.folder) + QLatin1Char('/') + QString::fromUtf8(item.name);
        ASSERT_TRUE(QFile::rename(staged, path));
        ASSERT_TRUE(
            waitUntil([&] { return !findings("NEW_LAUNCH_ITEM", path).isEmpty() || !markerFindings(path).isEmpty(); }));
        settle();
        EXPECT_EQ(findings("NEW_LAUNCH_ITEM", path).size(), item.reported ? 1 : 0);
        EXPECT_EQ(markerFindings(path).size(), item.reported ? 0 : 1);
    }
}

} // namespace zarvo::test
