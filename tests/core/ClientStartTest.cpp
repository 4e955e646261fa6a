#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

// The real program, offscreen, with a data root of its own: start-up must lay out the data root.
TEST(ClientStart, freshDataRoot_bootstrapsFolders)
{
    const QString root = zarvo::test::processRoot() + "/client-root";
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZARVO_VPN_DATA", root);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    client.setProcessEnvironment(environment);
    client.start(zarvo::test::binDirectory() + "/ZarvoClient", {});
    ASSERT_TRUE(client.waitForStarted(5000));

    const bool laidOut = zarvo::test::waitUntil(
        [&] { return QFileInfo(root + "/edr").isDir() && QFileInfo::exists(root + "/vosk/voskserver"); });
    const bool stillRunning = client.state() == QProcess::Running;
    client.kill();
    client.waitForFinished(5000);

    EXPECT_TRUE(laidOut);
    EXPECT_TRUE(stillRunning) << client.readAllStandardError().toStdString();
    for (const char* folder :
        { "config/tessarivane", "log/tessarivane", "cnf", "qr/tessarivane", "profile_data", "widgets", "auth", "run" })
        EXPECT_TRUE(QFileInfo(root + "/" + folder).isDir()) << folder;
}
