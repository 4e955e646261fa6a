#pragma once

#include <QLocale>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <functional>

// Skips the test unless it runs as root; `why` names what needs root ("network namespaces"...).
#define ZARVO_SKIP_UNLESS_ROOT(why)                                                                                    \
    if (::geteuid() == 0) {                                                                                            \
    } else                                                                                                             \
        GTEST_SKIP() << "needs root: " << (why)

// Built with AddressSanitizer and UndefinedBehaviorSanitizer (make test SANITIZE=1 builds both together).
#if defined(__SANITIZE_ADDRESS__)
#define ZARVO_UNDER_SANITIZERS true
#else
#define ZARVO_UNDER_SANITIZERS false
#endif

// Skips the test in a sanitizer build; `why` names what cannot work under the sanitizers.
#define ZARVO_SKIP_UNDER_SANITIZERS(why)                                                                               \
    if (!ZARVO_UNDER_SANITIZERS) {                                                                                     \
    } else                                                                                                             \
        GTEST_SKIP() << "not under the sanitizers: " << (why)

namespace zarvo::test {

using namespace std::chrono_literals;

// AddressSanitizer holds freed blocks back for a while to catch late uses, so under it a bound on resident
// memory says nothing about the code.
inline constexpr bool residentMemoryIsMeaningful = !ZARVO_UNDER_SANITIZERS;

// The temporary folder of this test process; ZARVO_VPN_DATA, XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR point below it. Removed when the process ends.
QString processRoot();

// How long a wait lasts before it counts as failed: enough for a sanitizer build on a loaded two-core machine.
// A wait ends as soon as its condition holds, so only a failing test spends all of it.
inline constexpr std::chrono::milliseconds waitCeiling = 60s;
// The same for Qt's waitFor... functions, which take milliseconds.
inline constexpr int waitCeilingMs = int(waitCeiling.count());

// Runs the event loop until the condition holds or the time is up; returns the condition's last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = waitCeiling);

// Runs the event loop until the signal has fired `count` times in all, or the time is up.
inline bool waitForSignals(QSignalSpy& spy, int count = 1, std::chrono::milliseconds timeout = waitCeiling)
{
    return waitUntil([&] { return spy.count() >= count; }, timeout);
}

// The rows a spy on rowsInserted or rowsRemoved saw go in or out, all signals together.
inline int spannedRows(const QSignalSpy& spy)
{
    int rows = 0;
    for (const QList<QVariant>& arguments : spy)
        rows += arguments.at(2).toInt() - arguments.at(1).toInt() + 1;
    return rows;
}

// While it lives, numbers and dates are written as in `locale`, whatever the machine's language.
class DefaultLocale final
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_saved;
};

// While it lives, no file of this process can grow (beyond `limit` bytes), as on a full disk; reading and
// deleting still work. Nothing may be printed meanwhile: standard output cannot grow either.
class FilesCannotGrow final
{
public:
    explicit FilesCannotGrow(rlim_t limit = 0);
    ~FilesCannotGrow();
    FilesCannotGrow(const FilesCannotGrow&) = delete;
    FilesCannotGrow& operator=(const FilesCannotGrow&) = delete;

private:
    rlimit m_saved {};
};

// Leaves a Unix socket file at `path` that nobody listens on, as a crashed server does; false on failure.
bool makeStaleSocket(const QString& path);

// The file's bytes, read as the test's own (TestsOwnReads); `whenUnreadable` when it cannot be read.
QByteArray fileContents(const QString& path, const QByteArray& whenUnreadable = {});
// The file's permission bits (07777), read as the test's own; 0 when it cannot be stat-ed.
unsigned fileMode(const QString& path);

// What a system tool prints on standard output, trimmed; waits up to 30 s.
QString toolOutput(const QString& program, const QStringList& arguments);

// The folder holding the programs and tests of this build.
QString binDirectory();

// The threads of this process with the given name (as the kernel keeps it: at most 15 bytes).
int threadsNamed(const QString& name);

// A TCP socket a process holds open, written as /proc/net/tcp and tcp6 write it: addresses in the kernel's hex form
// ("0100007F:1F90"), the state as its hex number ("01" connected, "0A" listening).
struct TcpSocket
{
    QString local;
    QString remote;
    QString state;
};
// The TCP sockets, IPv4 and IPv6, among the descriptors of `pid` (this process's by default).
QList<TcpSocket> tcpSockets(const QString& pid = QStringLiteral("self"));

// Moves this process into a mount namespace of its own in which the file at `path` (followed to the real file)
// reads as empty, as if the package that installs a library were missing; the rest of the system is untouched
// and the namespace ends with the process. Needs root.
std::expected<void, QString> hideFileFromThisProcess(const QString& path);
// The same, with the file reading as `replacement` (another build of a library, say).
std::expected<void, QString> replaceFileInThisProcess(const QString& path, const QString& replacement);

} // namespace zarvo::test
