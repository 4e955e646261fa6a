#include "FolderWatchFixture.h"

#include <QProcess>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {

// In a shared folder like /tmp, another user renaming and rewriting their own files never counts toward the
// user's ransomware window: the user's own twenty-fifth rename is still the one that alerts.
TEST_F(FolderWatchTest, anotherUsersFilesChanging_neverCountTowardTheStorm)
{
    ZARVO_SKIP_UNLESS_ROOT("changes files as another user");
    // Any user but this one will do; a uid without an account needs nothing made on the machine.
    constexpr uid_t otherUser = 64124;
    const QString shared = folder(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    for (int i = 0; i < 40; ++i) {
        const QString theirs = shared + QStringLiteral("/theirs%1").arg(i);
        ASSERT_TRUE(writeFile(theirs, "text"));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), otherUser, otherUser), 0);
    }
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(writeFile(shared + QStringLiteral("/doc%1").arg(i), "text"));
    }
    watch({ { .path = shared, .temporary = true } });

    // The other user renames half of their files and replaces the rest by encrypted copies.
    QProcess other;
    other.start(QStringLiteral("/usr/bin/setpriv"),
        { QStringLiteral("--reuid=%1").arg(otherUser), QStringLiteral("--regid=%1").arg(otherUser),
            QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("cd \"$0\" && for i in $(seq 0 19); do mv theirs$i theirs$i.locked || exit 1; done && "
                           "for i in $(seq 20 39); do echo x > theirs$i.enc && rm theirs$i || exit 1; done"),
            shared });
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());

    for (int i = 0; i < 24; ++i) {
        const QString path = shared + QStringLiteral("/doc%1").arg(i);
        ASSERT_EQ(std::rename(qPrintable(path), qPrintable(path + ".locked")), 0);
    }
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());
    const QString last = shared + QStringLiteral("/doc24");
    ASSERT_EQ(std::rename(qPrintable(last), qPrintable(last + ".locked")), 0);
    ASSERT_TRUE(waitUntil([&] { return !findings("RENAME_STORM").isEmpty(); }, 20s));
    EXPECT_EQ(findings("RENAME_STORM")[0].desc, "Ransomware-pattern rename storm: 25 renames in 10s");
}

} // namespace zarvo::test
