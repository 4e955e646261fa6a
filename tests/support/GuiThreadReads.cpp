#include "GuiThreadReads.h"

#include "TestSupport.h"

#include "ZarvoClient/Security/Protection/YaraEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The check sits at the C library's boundary: this program defines the library's functions that open, stat, list,
// make, rename or remove a file or folder, change its mode, size or times, read a link, ask the space of the file
// system it lies on or watch it, so every caller (the product, Qt's QFile, QFileInfo and QDir, any other
// library) reaches these first, and each goes on to the C library's own. Reading or writing a file's bytes needs an
// open first; a descriptor opened on another thread and read here would pass. On the GUI thread only the folders the
// product's state lives in are forbidden: the test's process root (data root, XDG config, data, state and runtime
// folders), the temporary folder and the home folder. The system's read-only places (/usr, /etc, /proc, /dev, fonts,
// plugins, themes) are the toolkit's, read where it draws; so are the per-user files of the toolkit and fontconfig
// below the forbidden folders (fontconfig's configuration and cache, Qt's own settings, Xlib's resource defaults, the
// desktop's names for the user's folders that Qt reads for its standard places) and the other browsers' folders the
// web engine looks in for their Widevine module as it makes a profile. The source and build trees hold the program
// and what it ships (pictures, translations, plugins) and the renders tests leave, wherever the checkout lies (in the
// temporary or the home folder too), but never the process root. A test names the paths of its own choosing that
// the toolkit works on (ToolkitsPaths).

namespace {

std::atomic<bool> guarding = false;
// Written before `guarding` is set, read only on the GUI thread.
pthread_t guiThread;
std::vector<std::string> forbiddenFolders;
std::vector<std::string> toolkitFolders;
std::vector<std::string> programTrees;
// Exact paths, named by the running test.
std::vector<std::string> toolkitPaths;

std::string canonical(const QString& path)
{
    return QFile::encodeName(QDir(path).canonicalPath()).toStdString();
}

// Tests start on the GUI thread, where the application was made.
class GuardEveryTest final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        guiThread = pthread_self();
        if (forbiddenFolders.empty()) {
            const std::string home = canonical(QDir::homePath());
            const std::string root = canonical(zarvo::test::processRoot());
            forbiddenFolders = { root, canonical(QDir::tempPath()), home };
            char host[HOST_NAME_MAX + 1] = {};
            gethostname(host, sizeof host - 1);
            // fontconfig's cache also where a test moves the cache folder (XDG_CACHE_HOME) into its root.
            toolkitFolders = { root + "/config/fontconfig", root + "/config/QtProject", root + "/config/user-dirs.dirs",
                root + "/share/fonts", root + "/share/icons", root + "/share/mime", root + "/cache/fontconfig",
                home + "/.cache/fontconfig", home + "/.fontconfig", home + "/.fonts", home + "/.fonts.conf",
                home + "/.fonts.conf.d", home + "/.icons", home + "/.Xdefaults", home + "/.Xdefaults-" + host,
                home + "/.config/google-chrome/WidevineCdm", home + "/.config/chromium/WidevineCdm",
                home + "/.mozilla/firefox" };
            programTrees = { canonical(QStringLiteral(ZARVO_GUARD_SOURCE_TREE)),
                canonical(QStringLiteral(ZARVO_GUARD_BUILD_TREE)) };
        }
        guarding = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { guarding = false; }
};

// Before main: an object of the program itself, linked whatever the tests call.
[[maybe_unused]] const bool guardRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuardEveryTest);
    return true;
}();

// Outside the test's own work.
bool onGuiThread()
{
    return guarding && pthread_equal(pthread_self(), guiThread) && !zarvo::test::TestsOwnReads::active();
}

thread_local bool reporting = false;

bool inside(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.starts_with(folder)
        && (folder == "/" || path.size() == folder.size() || path[folder.size()] == '/');
}

std::string absolutePath(int directory, const char* path)
{
    if (path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (directory == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return path;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        if (length < 0)
            return path;
        base[length] = '\0';
    }
    return std::string(base) + '/' + path;
}

// A named function, for a breakpoint that shows who asked.
[[gnu::noinline]] void caught(const char* what, const std::string& path)
{
    ADD_FAILURE() << what << " on the GUI thread: " << path;
}

// `holding`: the call is about the file system the path lies on (its free space, which QStorageInfo asks of the
// mount point), so a folder that holds one of the product's folders counts as well.
void check(const char* what, int directory, const char* path, bool holding = false)
{
    if (!onGuiThread() || reporting || !path || !*path)
        return;
    reporting = true;
    const std::string absolute = absolutePath(directory, path);
    bool forbidden = false;
    for (const std::string& folder : forbiddenFolders)
        forbidden = forbidden || inside(absolute, folder) || (holding && inside(folder, absolute));
    for (const std::string& folder : toolkitFolders)
        forbidden = forbidden && !inside(absolute, folder);
    for (const std::string& tree : programTrees)
        forbidden = forbidden && (!inside(absolute, tree) || inside(absolute, forbiddenFolders.front()));
    for (const std::string& named : toolkitPaths)
        forbidden = forbidden && absolute != named;
    if (forbidden)
        caught(what, absolute);
    reporting = false;
}

const char* openKind(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) ? "A file opened for writing" : "A file opened";
}

const char* fopenKind(const char* mode)
{
    return mode && mode[0] == 'r' && !std::strchr(mode, '+') ? "A file opened" : "A file opened for writing";
}

bool takesMode(int flags)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename Function> Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Made and ended on the GUI thread, as the tests' bodies run there.
zarvo::test::ToolkitsPaths::ToolkitsPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        toolkitPaths.push_back(QFile::encodeName(QDir::cleanPath(path)).toStdString());
}

zarvo::test::ToolkitsPaths::~ToolkitsPaths()
{
    toolkitPaths.clear();
}

// The C library's functions, each checked and then passed on. glibc 2.36 exports each stat under its own name and
// keeps the older __xstat family for programs built before 2.33.
#define ZARVO_NEXT(name) static auto* const real = next<decltype(name)>(#name)

extern "C" {

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int directory, const char* path, int flags);
int __openat64_2(int directory, const char* path, int flags);
int __xstat(int version, const char* path, struct stat* buffer);
int __xstat64(int version, const char* path, struct stat64* buffer);
int __lxstat(int version, const char* path, struct stat* buffer);
int __lxstat64(int version, const char* path, struct stat64* buffer);
int __fxstatat(int version, int directory, const char* path, struct stat* buffer, int flags);
int __fxstatat64(int version, int directory, const char* path, struct stat64* buffer, int flags);

#define ZARVO_OPEN(name)                                                                                               \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        mode_t mode = 0;                                                                                               \
        if (takesMode(flags)) {                                                                                        \
            va_list arguments;                                                                                         \
            va_start(arguments, flags);                                                                                \
            mode = va_arg(arguments, mode_t);                                                                          \
            va_end(arguments);                                                                                         \
        }                                                                                                              \
        check(openKind(flags), AT_FDCWD, path);                                                                        \
        return real(path, flags, mode);                                                                                \
    }
ZARVO_OPEN(open)
ZARVO_OPEN(open64)

#define ZARVO_OPENAT(name)                                                                                             \
    int name(int directory, const char* path, int flags, ...)                                                          \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        mode_t mode = 0;                                                                                               \
        if (takesMode(flags)) {                                                                                        \
            va_list arguments;                                                                                         \
            va_start(arguments, flags);                                                                                \
            mode = va_arg(arguments, mode_t);                                                                          \
            va_end(arguments);                                                                                         \
        }                                                                                                              \
        check(openKind(flags), directory, path);                                                                       \
        return real(directory, path, flags, mode);                                                                     \
    }
ZARVO_OPENAT(openat)
ZARVO_OPENAT(openat64)

#define ZARVO_OPEN_CHECKED(name)                                                                                       \
    int name(const char* path, int flags)                                                                              \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check(openKind(flags), AT_FDCWD, path);                                                                        \
        return real(path, flags);                                                                                      \
    }
ZARVO_OPEN_CHECKED(__open_2)
ZARVO_OPEN_CHECKED(__open64_2)

#define ZARVO_OPENAT_CHECKED(name)                                                                                     \
    int name(int directory, const char* path, int flags)                                                               \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check(openKind(flags), directory, path);                                                                       \
        return real(directory, path, flags);                                                                           \
    }
ZARVO_OPENAT_CHECKED(__openat_2)
ZARVO_OPENAT_CHECKED(__openat64_2)

#define ZARVO_CREAT(name)                                                                                              \
    int name(const char* path, mode_t mode)                                                                            \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file created", AT_FDCWD, path);                                                                       \
        return real(path, mode);                                                                                       \
    }
ZARVO_CREAT(creat)
ZARVO_CREAT(creat64)

#define ZARVO_FOPEN(name)                                                                                              \
    FILE* name(const char* path, const char* mode)                                                                     \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check(fopenKind(mode), AT_FDCWD, path);                                                                        \
        return real(path, mode);                                                                                       \
    }
ZARVO_FOPEN(fopen)
ZARVO_FOPEN(fopen64)

#define ZARVO_FREOPEN(name)                                                                                            \
    FILE* name(const char* path, const char* mode, FILE* stream)                                                       \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check(fopenKind(mode), AT_FDCWD, path);                                                                        \
        return real(path, mode, stream);                                                                               \
    }
ZARVO_FREOPEN(freopen)
ZARVO_FREOPEN(freopen64)

#define ZARVO_STAT(name, buffer_type)                                                                                  \
    int name(const char* __restrict path, buffer_type* __restrict buffer) noexcept                                     \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file's status read", AT_FDCWD, path);                                                                 \
        return real(path, buffer);                                                                                     \
    }
ZARVO_STAT(stat, struct stat)
ZARVO_STAT(stat64, struct stat64)
ZARVO_STAT(lstat, struct stat)
ZARVO_STAT(lstat64, struct stat64)

#define ZARVO_FSTATAT(name, buffer_type)                                                                               \
    int name(int directory, const char* __restrict path, buffer_type* __restrict buffer, int flags) noexcept           \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file's status read", directory, path);                                                                \
        return real(directory, path, buffer, flags);                                                                   \
    }
ZARVO_FSTATAT(fstatat, struct stat)
ZARVO_FSTATAT(fstatat64, struct stat64)

int statx(
    int directory, const char* __restrict path, int flags, unsigned int mask, struct statx* __restrict buffer) noexcept
{
    ZARVO_NEXT(statx);
    check("A file's status read", directory, path);
    return real(directory, path, flags, mask, buffer);
}

#define ZARVO_XSTAT(name, buffer_type)                                                                                 \
    int name(int version, const char* path, buffer_type* buffer)                                                       \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file's status read", AT_FDCWD, path);                                                                 \
        return real(version, path, buffer);                                                                            \
    }
ZARVO_XSTAT(__xstat, struct stat)
ZARVO_XSTAT(__xstat64, struct stat64)
ZARVO_XSTAT(__lxstat, struct stat)
ZARVO_XSTAT(__lxstat64, struct stat64)

#define ZARVO_FXSTATAT(name, buffer_type)                                                                              \
    int name(int version, int directory, const char* path, buffer_type* buffer, int flags)                             \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file's status read", directory, path);                                                                \
        return real(version, directory, path, buffer, flags);                                                          \
    }
ZARVO_FXSTATAT(__fxstatat, struct stat)
ZARVO_FXSTATAT(__fxstatat64, struct stat64)

int access(const char* path, int type) noexcept
{
    ZARVO_NEXT(access);
    check("A file's access asked", AT_FDCWD, path);
    return real(path, type);
}

int faccessat(int directory, const char* path, int type, int flags) noexcept
{
    ZARVO_NEXT(faccessat);
    check("A file's access asked", directory, path);
    return real(directory, path, type, flags);
}

DIR* opendir(const char* path)
{
    ZARVO_NEXT(opendir);
    check("A folder listed", AT_FDCWD, path);
    return real(path);
}

int mkdir(const char* path, mode_t mode) noexcept
{
    ZARVO_NEXT(mkdir);
    check("A folder made", AT_FDCWD, path);
    return real(path, mode);
}

int mkdirat(int directory, const char* path, mode_t mode) noexcept
{
    ZARVO_NEXT(mkdirat);
    check("A folder made", directory, path);
    return real(directory, path, mode);
}

int rmdir(const char* path) noexcept
{
    ZARVO_NEXT(rmdir);
    check("A folder removed", AT_FDCWD, path);
    return real(path);
}

int unlink(const char* path) noexcept
{
    ZARVO_NEXT(unlink);
    check("A file removed", AT_FDCWD, path);
    return real(path);
}

int unlinkat(int directory, const char* path, int flags) noexcept
{
    ZARVO_NEXT(unlinkat);
    check("A file removed", directory, path);
    return real(directory, path, flags);
}

int rename(const char* from, const char* to) noexcept
{
    ZARVO_NEXT(rename);
    check("A file renamed", AT_FDCWD, from);
    check("A file renamed", AT_FDCWD, to);
    return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept
{
    ZARVO_NEXT(renameat);
    check("A file renamed", fromDirectory, from);
    check("A file renamed", toDirectory, to);
    return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) noexcept
{
    ZARVO_NEXT(renameat2);
    check("A file renamed", fromDirectory, from);
    check("A file renamed", toDirectory, to);
    return real(fromDirectory, from, toDirectory, to, flags);
}

int chmod(const char* path, mode_t mode) noexcept
{
    ZARVO_NEXT(chmod);
    check("A file's mode changed", AT_FDCWD, path);
    return real(path, mode);
}

int fchmodat(int directory, const char* path, mode_t mode, int flags) noexcept
{
    ZARVO_NEXT(fchmodat);
    check("A file's mode changed", directory, path);
    return real(directory, path, mode, flags);
}

#define ZARVO_STATFS(name, buffer_type)                                                                                \
    int name(const char* path, buffer_type* buffer) noexcept                                                           \
    {                                                                                                                  \
        ZARVO_NEXT(name);                                                                                              \
        check("A file system's space read", AT_FDCWD, path, true);                                                     \
        return real(path, buffer);                                                                                     \
    }
ZARVO_STATFS(statvfs, struct statvfs)
ZARVO_STATFS(statvfs64, struct statvfs64)
ZARVO_STATFS(statfs, struct statfs)
ZARVO_STATFS(statfs64, struct statfs64)

ssize_t readlink(const char* __restrict path, char* __restrict buffer, size_t size) noexcept
{
    ZARVO_NEXT(readlink);
    check("A link read", AT_FDCWD, path);
    return real(path, buffer, size);
}

ssize_t readlinkat(int directory, const char* __restrict path, char* __restrict buffer, size_t size) noexcept
{
    ZARVO_NEXT(readlinkat);
    check("A link read", directory, path);
    return real(directory, path, buffer, size);
}

int truncate(const char* path, off_t size) noexcept
{
    ZARVO_NEXT(truncate);
    check("A file truncated", AT_FDCWD, path);
    return real(path, size);
}

int truncate64(const char* path, off64_t size) noexcept
{
    ZARVO_NEXT(truncate64);
    check("A file truncated", AT_FDCWD, path);
    return real(path, size);
}

int utimensat(int directory, const char* path, const struct timespec times[2], int flags) noexcept
{
    ZARVO_NEXT(utimensat);
    check("A file's times changed", directory, path);
    return real(directory, path, times, flags);
}

int inotify_add_watch(int watcher, const char* path, uint32_t mask) noexcept
{
    ZARVO_NEXT(inotify_add_watch);
    check("A file watched", AT_FDCWD, path);
    return real(watcher, path, mask);
}

} // extern "C"

// The first ask loads libyara (dlopen and a layout probe), a wait the file checks above do not see as the library
// lies in a system folder: every ask on the GUI thread is caught, whichever comes first.
extern "C" bool __real__ZNK5zarvo10YaraEngine8isLoadedEv(const zarvo::YaraEngine* engine);

extern "C" bool __wrap__ZNK5zarvo10YaraEngine8isLoadedEv(const zarvo::YaraEngine* engine)
{
    if (onGuiThread())
        ADD_FAILURE() << "YaraEngine::isLoaded ran on the GUI thread";
    return __real__ZNK5zarvo10YaraEngine8isLoadedEv(engine);
}
