#include "ZarvoRootService/NoFollowFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

using NoFollowFile::OpenError;

class NoFollowFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/real")));
        QFile file(folder + QStringLiteral("/real/profile"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("client\n") == 7);
    }

    QString folder = processRoot() + QStringLiteral("/nofollow");
    uid_t me = ::geteuid();
};

TEST_F(NoFollowFileTest, readRefusesLinksAnywhereInThePath)
{
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real/profile"), folder + QStringLiteral("/linked-file")));
    QFile other(folder + QStringLiteral("/real/other"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    ASSERT_EQ(::link(QFile::encodeName(other.fileName()).constData(),
                  QFile::encodeName(folder + QStringLiteral("/hard-link")).constData()),
        0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0600), 0);

    struct Case
    {
        const char* path;
        std::expected<QByteArray, OpenError> result;
        qsizetype limit = 1024;
    };
    const Case cases[] = {
        { "/real/profile", QByteArray("client\n") },
        { "/linked-folder/profile", std::unexpected(OpenError::linkInPath) },
        { "/linked-file", std::unexpected(OpenError::linkInPath) },
        { "/hard-link", std::unexpected(OpenError::notARegularFile) },
        { "/fifo", std::unexpected(OpenError::notARegularFile) },
        { "/real", std::unexpected(OpenError::notARegularFile) },
        { "/missing", std::unexpected(OpenError::notFound) },
        { "/real/profile", std::unexpected(OpenError::tooLarge), 6 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        EXPECT_EQ(
            NoFollowFile::readOwnedFile(folder + QLatin1String(testCase.path), me, testCase.limit), testCase.result);
    }
    EXPECT_EQ(NoFollowFile::readOwnedFile(folder + QStringLiteral("/real/profile"), me + 1, 1024),
        std::unexpected(OpenError::wrongOwner));
}

TEST_F(NoFollowFileTest, appendCreatesAPrivateFileForItsOwner)
{
    const QString path = folder + QStringLiteral("/real/tunnel.log");
    {
        auto created = NoFollowFile::openOwnedFileForAppend(path, me, ::getegid());
        ASSERT_TRUE(created.has_value());
        ASSERT_EQ(::write(created->get(), "a\n", 2), 2);
    }
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, me);
    {
        auto existing = NoFollowFile::openOwnedFileForAppend(path, me, ::getegid());
        ASSERT_TRUE(existing.has_value());
        ASSERT_EQ(::write(existing->get(), "b\n", 2), 2);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a\nb\n"));

    ASSERT_TRUE(QFile::link(path, folder + QStringLiteral("/log-link")));
    EXPECT_EQ(NoFollowFile::openOwnedFileForAppend(folder + QStringLiteral("/log-link"), me, ::getegid()).error(),
        OpenError::linkInPath);
}

} // namespace
} // namespace zarvo::test
