/*
 * Checks that a file watched by ChangeCheckedFile is read again after a change and only then. Each
 * case starts a new watcher, takes the first read, changes the file on disk and expects exactly
 * one further refresh to report it. The clock handed to the watcher runs ahead, so a recent write
 * time cannot be what triggers the second read.
 */
#include "ZarvoClient/Security/Protection/ChangeCheckedFile.h"
#include "ProtectionTestSupport.h"
#include "ZarvoFoundation/Files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zarvo::test {

// An hour ahead, every write of the test is long settled: only the file's identity tells a change.
TEST(ChangeCheckedFileTest, settledFile_anyChangeOfItsIdentityIsReadAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("state.json"));
    const auto later = [] { return FileDigestCache::wallClockNs() + 3600'000'000'000; };

    struct Case
    {
        const char* name;
        QByteArray before; // empty: no file
        std::function<bool(const QString&)> change;
        QByteArray after;
    };
    // "[1]" and "[2]" are both three bytes long, so in the first case the size gives no hint of
    // the change.
    const Case cases[] = {
        { "replaced by another of the same size", "[1]",
            [](const QString& file) { return Files::writeBytes("[2]", file); }, "[2]" },
        { "rewritten in place, longer", "[1]", [](const QString& file) { return writeFile(file, "[1,2]"); }, "[1,2]" },
        { "removed", "[1]", [](const QString& file) { return QFile::remove(file); }, {} },
        { "created", {}, [](const QString& file) { return writeFile(file, "[3]"); }, "[3]" },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one path, so the file left by the last one is removed; "created" needs
        // to start without any.
        QFile::remove(path);
        if (!item.before.isEmpty()) {
            ASSERT_TRUE(writeFile(path, item.before));
        }
        ChangeCheckedFile file(path, 1024, later);
        EXPECT_TRUE(file.refresh()); // the first read always counts as a change
        EXPECT_EQ(file.content(), item.before);
        EXPECT_FALSE(file.refresh());
        ASSERT_TRUE(item.change(path));
        EXPECT_TRUE(file.refresh());
        EXPECT_EQ(file.content(), item.after);
        // A repeated refresh without a change must report nothing and keep the content, also when
        // that content is empty because the file was removed.
        EXPECT_FALSE(file.refresh());
        EXPECT_EQ(file.content(), item.after);
    }
}

} // namespace zarvo::test
