#include "GuiThreadReads.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Set while a test runs.
std::atomic<bool> testRunning = false;

class GuardEveryTest final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { testRunning = true; }
    void OnTestEnd(const ::testing::TestInfo&) override { testRunning = false; }
};

// Before main: an object of the program itself, linked whatever the tests call.
[[maybe_unused]] const bool guardRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuardEveryTest);
    return true;
}();

// The program's own icons and pictures, small and shipped with it, are read where they are drawn.
bool isShippedResource(const QString& path)
{
    return path.startsWith(zarvo::AppPaths::resources() + QLatin1Char('/'))
        || path.startsWith(zarvo::AppPaths::sourceResources() + QLatin1Char('/'));
}

bool onGuardedGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return testRunning && !zarvo::test::TestsOwnReads::active() && application
        && QThread::currentThread() == application->thread();
}

} // namespace

// The linker sends every call of Files::readBytes here (--wrap of its mangled name); the real one follows.
extern "C" std::expected<QByteArray, zarvo::Files::ReadError> __real__ZN5zarvo5Files9readBytesERK7QStringx(
    const QString& path, qint64 maxBytes);

extern "C" std::expected<QByteArray, zarvo::Files::ReadError> __wrap__ZN5zarvo5Files9readBytesERK7QStringx(
    const QString& path, qint64 maxBytes)
{
    if (onGuardedGuiThread() && !isShippedResource(path))
        ADD_FAILURE() << "Files::readBytes ran on the GUI thread: " << path.toStdString();
    return __real__ZN5zarvo5Files9readBytesERK7QStringx(path, maxBytes);
}

// Each Preferences::value opens and parses the settings file: the same rule.
extern "C" QVariant __real__ZN5zarvo11Preferences5valueERK7QString(const QString& key);

extern "C" QVariant __wrap__ZN5zarvo11Preferences5valueERK7QString(const QString& key)
{
    if (onGuardedGuiThread())
        ADD_FAILURE() << "Preferences::value ran on the GUI thread: " << key.toStdString();
    return __real__ZN5zarvo11Preferences5valueERK7QString(key);
}

// The first ask loads libyara (dlopen and a layout probe); every ask is caught, whichever comes first.
extern "C" bool __real__ZNK5zarvo10YaraEngine8isLoadedEv(const zarvo::YaraEngine* engine);

extern "C" bool __wrap__ZNK5zarvo10YaraEngine8isLoadedEv(const zarvo::YaraEngine* engine)
{
    if (onGuardedGuiThread())
        ADD_FAILURE() << "YaraEngine::isLoaded ran on the GUI thread";
    return __real__ZNK5zarvo10YaraEngine8isLoadedEv(engine);
}
