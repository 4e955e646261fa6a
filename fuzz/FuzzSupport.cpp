/*
 * Gives the fuzz process a temporary root of its own and points the application's data and XDG
 * folders into it before the first input runs. libFuzzer calls LLVMFuzzerInitialize once at the
 * start; processRoot() is usable only after that, and require() removes the root and aborts when a
 * property fails.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace zarvo::fuzz {

namespace {

QTemporaryDir* fuzzRoot = nullptr;
QCoreApplication* fuzzApplication = nullptr;

void removeRoot()
{
    delete fuzzRoot;
    // Deleting a null pointer does nothing, so a second call is harmless.
    fuzzRoot = nullptr;
}

} // namespace

QString processRoot()
{
    return fuzzRoot->path();
}

void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s\n", property);
    // abort() skips the atexit clean-up.
    removeRoot();
    std::abort();
}

} // namespace zarvo::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace zarvo::fuzz;
    fuzzRoot = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/zarvo-fuzz-XXXXXX"));
    if (!fuzzRoot->isValid())
        std::abort();
    std::atexit(removeRoot);
    const QString root = fuzzRoot->path();
    qputenv("ZARVO_VPN_DATA", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/share")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Nothing a target runs may reach a session bus or a display.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QCoreApplication keeps a reference to argc, so it gets the caller's own variable and not a
    // local copy.
    fuzzApplication = new QCoreApplication(*argc, *argv);
    return 0;
}
