#include "GuiThreadReads.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvo::test {

namespace {
QTemporaryDir* root = nullptr;

// Under CTest every case has a process and so a process root of its own; run whole, the program empties the
// root between cases (all but the runtime folder Qt holds on to) so that no case sees what the one before left.
class FreshFoldersBetweenCases final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const TestsOwnReads own;
        const QDir processFolder(root->path());
        for (const QFileInfo& entry :
            processFolder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == QLatin1String("runtime"))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
};
} // namespace

QString processRoot()
{
    return root->path();
}

} // namespace zarvo::test

#if defined(__SANITIZE_ADDRESS__)
// What LeakSanitizer leaves alone: the reviewed list of memory other libraries keep until exit.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" ZARVO_LEAK_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv)
{
    // Every test process gets its own data root and settings, before anything resolves them.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zarvo-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    zarvo::test::root = &root;
    qputenv("ZARVO_VPN_DATA", QFile::encodeName(root.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/share")));
    // The uninstall's surviving log lives there; parallel test processes must not share it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.path() + QStringLiteral("/state")));
    // Qt insists on a runtime folder of the user's own, mode 0700, and warns in every process without one.
    const QString runtime = root.path() + QStringLiteral("/runtime");
    if (!QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 2;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new zarvo::test::FreshFoldersBetweenCases);
    return RUN_ALL_TESTS();
}
