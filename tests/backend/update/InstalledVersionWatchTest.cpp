/*
 * Checks the two watches that notice an update while the client runs. One reads the package
 * database and signals once the wanted version is fully installed; the other signals when the file
 * of the running program is replaced. Both look at the present state when started and signal at
 * once if the change has already happened, and afterwards follow changes on disk. The tests
 * imitate the package manager with files in a private folder, so no real package is touched.
 */
#include "ZarvoClient/Backend/Update/InstalledVersionWatch.h"
#include "ZarvoClient/Backend/Update/ProgramReplacementWatch.h"

#include "TestSupport.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>

namespace zarvo::test {
namespace {

// Ends in a single line feed, so the cases add another to make the blank line that separates
// stanzas. The indented line continues the description and is not a field of its own.
const QByteArray otherPackage = "Package: openvpn\nStatus: install ok installed\nVersion: 2.6.3-1\n"
                                "Description: virtual private network daemon\n continued line\n";

// A version counts only when the name matches in full and the status ends in "installed"; the
// fields may come in either order.
TEST(InstalledVersionWatch, installedVersion_onlyAFullyInstalledStanzaOfThePackage)
{
    struct Case
    {
        const char* name;
        QByteArray status;
        std::optional<QString> version;
    };
    const Case cases[] = {
        { "installed", otherPackage + "\nPackage: zarvo-client\nStatus: install ok installed\nVersion: 3.1.0\n",
            QStringLiteral("3.1.0") },
        { "fields in another order, no final line feed",
            "Package: zarvo-client\nVersion: 3.1.0-2\nStatus: install ok installed", QStringLiteral("3.1.0-2") },
        { "still unpacking",
            "Package: zarvo-client\nStatus: install ok half-installed\nVersion: 3.1.0\n\n" + otherPackage,
            std::nullopt },
        { "unpacked, not configured", "Package: zarvo-client\nStatus: install ok unpacked\nVersion: 3.1.0\n",
            std::nullopt },
        { "removed, configuration kept", "Package: zarvo-client\nStatus: deinstall ok config-files\nVersion: 3.0.0\n",
            std::nullopt },
        { "another package's version", otherPackage + "\nPackage: zarvo-client-extra\nStatus: install ok installed\n",
            std::nullopt },
        { "a name that only starts alike", "Package: zarvo-client-doc\nStatus: install ok installed\nVersion: 9\n",
            std::nullopt },
        { "empty", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstalledVersionWatch::installedVersion(c.status, QStringLiteral("zarvo-client")), c.version);
    }
}

// dpkg renames a new status file over the old one at each step; the watch answers the step that installs.
TEST(InstalledVersionWatch, followsTheDatabaseUntilTheVersionIsInstalled)
{
    const QString database = processRoot() + "/dpkg";
    ASSERT_TRUE(QDir().mkpath(database));
    const auto writeStatus
        = [&](const QByteArray& text) { ASSERT_TRUE(Files::writeBytes(text, database + "/status")); };
    writeStatus("Package: zarvo-client\nStatus: install ok installed\nVersion: 3.0.0\n");
    InstalledVersionWatch watch(Installation { "/usr/bin/ZarvoClient", database, "zarvo-client" });
    QSignalSpy installed(&watch, &InstalledVersionWatch::installed);
    watch.watchFor("3.1.0");
    // The database holds 3.0.0, which is not the version asked for, so the first look must stay
    // silent.
    EXPECT_TRUE(installed.isEmpty());

    // The first two steps already carry the wanted version, but not yet the status that counts.
    writeStatus("Package: zarvo-client\nStatus: install ok half-installed\nVersion: 3.1.0\n");
    writeStatus("Package: zarvo-client\nStatus: install ok unpacked\nVersion: 3.1.0\n");
    writeStatus("Package: zarvo-client\nStatus: install ok installed\nVersion: 3.1.0\n");
    ASSERT_TRUE(waitForSignals(installed));
    EXPECT_EQ(installed.first().first().toString(), "3.1.0");

    // Already installed when the watch starts: said at once.
    InstalledVersionWatch late(Installation { "/usr/bin/ZarvoClient", database, "zarvo-client" });
    QSignalSpy lateInstalled(&late, &InstalledVersionWatch::installed);
    late.watchFor("3.1.0");
    // Checked without waiting, so the signal has to come from within watchFor().
    EXPECT_EQ(lateInstalled.count(), 1);
}

// A package renames the new program over the one this process runs: said once, and only for a process that
// runs the installed program.
TEST(ProgramReplacementWatch, saysOnceWhenThePackageReplacesTheRunningProgram)
{
    const QString folder = processRoot() + "/replaced-bin";
    const QString program = folder + "/ZarvoClient";
    ASSERT_TRUE(Files::writeBytes("old", program));
    const QString other = folder + "/other";
    ASSERT_TRUE(Files::writeBytes("other", other));
    // Held open as the kernel holds a running program, so its inode is not handed to a new file.
    QFile runningFile(program);
    ASSERT_TRUE(runningFile.open(QIODevice::ReadOnly));
    // The first path is the installed program, the second what the process runs. The other watch
    // is given a different file as the running one, so the replacement does not concern it.
    ProgramReplacementWatch watch(program, program);
    ProgramReplacementWatch notOurs(program, other);
    QSignalSpy replaced(&watch, &ProgramReplacementWatch::replaced);
    QSignalSpy notOursReplaced(&notOurs, &ProgramReplacementWatch::replaced);
    watch.start();
    notOurs.start();
    EXPECT_TRUE(replaced.isEmpty());

    // Two replacements in a row must still give one signal. The new file is written beside the
    // program because rename() replaces a file in one step only within a file system.
    for (const char* version : { "new", "newer" }) {
        ASSERT_TRUE(Files::writeBytes(version, program + ".dpkg-new"));
        ASSERT_EQ(
            ::rename(QFile::encodeName(program + ".dpkg-new").constData(), QFile::encodeName(program).constData()), 0);
    }
    ASSERT_TRUE(waitForSignals(replaced));
    EXPECT_EQ(replaced.count(), 1);
    // Checked after the first watch has signalled, when the replacement has demonstrably been
    // noticed.
    EXPECT_TRUE(notOursReplaced.isEmpty());
}

// Replaced before the client looked: the kernel already names the running file deleted.
TEST(ProgramReplacementWatch, aProgramAlreadyDeletedIsToldAtStart)
{
    const QString folder = processRoot() + "/deleted-bin";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/ZarvoClient";
    const QString running = folder + "/exe";
    // A link whose target ends in " (deleted)" looks like the one Linux shows for a running
    // program whose file is gone. The target itself need not exist.
    ASSERT_TRUE(QFile::link(program + " (deleted)", running));
    ASSERT_TRUE(Files::writeBytes("new", program));
    ProgramReplacementWatch watch(program, running);
    QSignalSpy replaced(&watch, &ProgramReplacementWatch::replaced);
    watch.start();
    // No wait comes before this, so start() itself has to signal.
    EXPECT_EQ(replaced.count(), 1);
}

} // namespace
} // namespace zarvo::test
