#include "GuiThreadReads.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zarvo {
namespace {

QString folder()
{
    return test::processRoot() + QStringLiteral("/probed");
}

QString file()
{
    return folder() + QStringLiteral("/flag");
}

void readWithQFile(const QString& path)
{
    QFile opened(path);
    if (opened.open(QIODevice::ReadOnly))
        opened.readAll();
}

// Every way the product might touch a file, the C library's own open among them.
struct Probe
{
    const char* name;
    void (*run)();
};

const Probe probes[] = {
    { "Files::readBytes", [] { (void)Files::readBytes(file(), 1024); } },
    { "Files::lastLines", [] { (void)Files::lastLines(file(), 10); } },
    { "Files::readBoolPreference", [] { (void)Files::readBoolPreference(file(), false); } },
    { "a boolean preference", [] { (void)Preferences::systemBanners(); } },
    { "QFile read", [] { readWithQFile(file()); } },
    { "QFile write",
        [] {
            QFile written(folder() + QStringLiteral("/written"));
            if (written.open(QIODevice::WriteOnly))
                written.write("x");
        } },
    { "Files::writeBytes", [] { (void)Files::writeBytes("x", folder() + QStringLiteral("/bytes")); } },
    { "QFileInfo::exists", [] { (void)QFileInfo::exists(file()); } },
    { "QFileInfo::size", [] { (void)QFileInfo(file()).size(); } },
    { "QDir listing", [] { (void)QDir(folder()).entryList(); } },
    { "QDir::mkpath", [] { (void)QDir().mkpath(folder() + QStringLiteral("/made/below")); } },
    { "QFile::remove", [] { (void)QFile::remove(folder() + QStringLiteral("/missing")); } },
    { "::open",
        [] {
            const int descriptor = ::open(QFile::encodeName(file()).constData(), O_RDONLY | O_CLOEXEC);
            if (descriptor >= 0)
                ::close(descriptor);
        } },
};

class GuiThreadGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(Files::writeText(QStringLiteral("true\n"), file()));
        root = QDir(test::processRoot()).canonicalPath();
    }

    // What the guard reported while the probe ran on the GUI thread or on a worker.
    static std::vector<::testing::TestPartResult> reported(const Probe& probe, bool onWorker)
    {
        ::testing::TestPartResultArray results;
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        if (onWorker) {
            QThread* worker = QThread::create(probe.run);
            worker->start();
            worker->wait();
            delete worker;
        } else {
            probe.run();
        }
        std::vector<::testing::TestPartResult> reports;
        for (int i = 0; i < results.size(); ++i)
            reports.push_back(results.GetTestPartResult(i));
        return reports;
    }

    QString root;
};

TEST_F(GuiThreadGuardTest, everyFileAccessOnTheGuiThreadFailsTheTest)
{
    const std::string where = "on the GUI thread: " + root.toStdString() + "/";
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const std::vector<::testing::TestPartResult> reports = reported(probe, false);
        ASSERT_FALSE(reports.empty());
        for (const ::testing::TestPartResult& report : reports) {
            EXPECT_TRUE(report.nonfatally_failed());
            EXPECT_NE(std::string(report.message()).find(where), std::string::npos) << report.message();
        }
    }
}

TEST_F(GuiThreadGuardTest, theSameOnAWorkerThreadPasses)
{
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const std::vector<::testing::TestPartResult> reports = reported(probe, true);
        EXPECT_TRUE(reports.empty()) << reports.front().message();
    }
}

// The system's read-only files are the toolkit's to read where it draws, and the test arranges its own.
TEST_F(GuiThreadGuardTest, systemFilesAndTheTestsOwnAccessPass)
{
    const Probe allowed[] = {
        { "/proc/self/status", [] { readWithQFile(QStringLiteral("/proc/self/status")); } },
        { "/etc listing", [] { (void)QDir(QStringLiteral("/etc")).entryList(); } },
        { "the test's own read",
            [] {
                const test::TestsOwnReads own;
                readWithQFile(file());
            } },
    };
    for (const Probe& probe : allowed) {
        SCOPED_TRACE(probe.name);
        const std::vector<::testing::TestPartResult> reports = reported(probe, false);
        EXPECT_TRUE(reports.empty()) << reports.front().message();
    }
}

} // namespace
} // namespace zarvo
