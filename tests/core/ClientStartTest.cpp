/*
 * Starts the built client as a child process with a data root under the test's own folder, waits
 * for the folders and the helper program it must put there, then kills it. What the wait and the
 * process state show is kept in variables first and judged after the kill, so a failed expectation
 * leaves no client running.
 */
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

// The real program, offscreen, with a data root of its own: start-up must lay out the data root.
TEST(ClientStart, freshDataRoot_bootstrapsFolders)
{
    const QString root = zarvo::test::processRoot() + "/client-root";
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZARVO_VPN_DATA", root);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The child takes its environment when it starts, so this has to come before start().
    client.setProcessEnvironment(environment);
    client.start(zarvo::test::binDirectory() + "/ZarvoClient", {});
    ASSERT_TRUE(client.waitForStarted(zarvo::test::waitCeilingMs));

    const QStringList folders { "config/tessarivane", "log/tessarivane", "cnf", "qr/tessarivane", "profile_data",
        "widgets", "auth", "run", "edr", "vosk" };
    const bool laidOut = zarvo::test::waitUntil([&] {
        return QFileInfo::exists(root + "/vosk/voskserver") && std::ranges::all_of(folders, [&](const QString& folder) {
            return QFileInfo(root + "/" + folder).isDir();
        });
    });
    // Read before the kill; afterwards the state would say nothing about whether the client
    // survived its start-up.
    const bool stillRunning = client.state() == QProcess::Running;
    client.kill();
    client.waitForFinished(zarvo::test::waitCeilingMs);

    EXPECT_TRUE(laidOut);
    EXPECT_TRUE(stillRunning) << client.readAllStandardError().toStdString();
    // Checked folder by folder once more, so that a failure names the missing one.
    for (const QString& folder : folders)
        EXPECT_TRUE(QFileInfo(root + "/" + folder).isDir()) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/vosk/voskserver"));
}
