#include "GuiThreadReads.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>
#include <QThread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

QString link()
{
    return folder() + QStringLiteral("/link");
}

// Every way the product might touch a file, the C library's own open among them. `kind`, where given, is the report
// the probe's own call must make, whatever the toolkit looks at first; `holding`, that call names the folder the
// file system holding the file is mounted on, not the file.
struct Probe
{
    const char* name;
    void (*run)();
    const char* kind = nullptr;
    bool holding = false;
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
    { "QFile::setPermissions", [] { (void)QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner); },
        "A file's mode changed" },
    { "QStorageInfo::bytesAvailable", [] { (void)QStorageInfo(folder()).bytesAvailable(); },
        "A file system's space read", true },
    { "QFileInfo::symLinkTarget", [] { (void)QFileInfo(link()).symLinkTarget(); }, "A link read" },
    { "QFile::resize", [] { (void)QFile::resize(file(), 5); }, "A file truncated" },
    { "::utimensat", [] { (void)::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), nullptr, 0); },
        "A file's times changed" },
    { "QFileSystemWatcher::addPath",
        [] {
            QFileSystemWatcher watcher;
            (void)watcher.addPath(folder());
        },
        "A file watched" },
};

class GuiThreadGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(Files::writeText(QStringLiteral("true\n"), file()));
        ASSERT_TRUE(QFile::link(file(), link()));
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
    const std::string lead = " on the GUI thread: ";
    const std::string inRoot = root.toStdString() + "/";
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const std::vector<::testing::TestPartResult> reports = reported(probe, false);
        ASSERT_FALSE(reports.empty());
        bool ownKind = probe.kind == nullptr;
        for (const ::testing::TestPartResult& report : reports) {
            EXPECT_TRUE(report.nonfatally_failed());
            const std::string message = report.message();
            const std::size_t at = message.find(lead);
            ASSERT_NE(at, std::string::npos) << message;
            // The message goes on with the test's trace on lines of its own.
            const std::string path = message.substr(at + lead.size(), message.find('\n', at) - at - lead.size());
            const bool holdsRoot = path == "/" || inRoot.starts_with(path + "/");
            EXPECT_TRUE(path.starts_with(inRoot) || (probe.holding && holdsRoot)) << message;
            ownKind = ownKind || (probe.kind && message.find(std::string(probe.kind) + lead) != std::string::npos);
        }
        EXPECT_TRUE(ownKind) << probe.kind << " among " << reports.size() << " reports";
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
