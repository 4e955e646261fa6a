// The uninstall's tear-down with recording stand-ins of the other subsystems, on real data trees.

#include "ZarvoClient/Backend/Update/Uninstaller.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/Update/TrashAndQuit.h"
#include "ZarvoClient/Backend/Update/UninstallServices.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <mutex>

namespace zarvo::test {
namespace {

using Uninstaller::Scope;

// Stands in for the other subsystems during a tear-down. The overrides append their own name to
// one list, so a test can compare the whole run with one expected sequence. removeHelper is the
// one step that can be told to fail.
class RecordingServices final : public UninstallServices
{
public:
    // Returns a copy taken under the lock, so a test can read the list while a step on another
    // thread is still appending.
    QStringList steps() const
    {
        std::lock_guard guard(m_lock);
        return m_steps;
    }

    // Unset means removeHelper succeeds. Set it before the tear-down starts, because removeHelper
    // reads it without the lock.
    std::optional<HelperError> helperFailure;

    void cancelFileScan() override { record("cancelFileScan"); }
    void stopEndpointMonitor() override { record("stopEndpointMonitor"); }
    void cancelOutgoingTransfer() override { record("cancelOutgoingTransfer"); }
    void stopTransferRelay() override { record("stopTransferRelay"); }
    void closeWidgetWindows() override { record("closeWidgetWindows"); }
    void disconnectVPN() override { record("disconnectVPN"); }
    void disconnectManagement() override { record("disconnectManagement"); }
    void removeVPNConfiguration() override { record("removeVPNConfiguration"); }
    std::expected<QString, HelperError> removeHelper() override
    {
        // Recorded before the answer is chosen, so a refused removal still shows up in steps().
        record("removeHelper");
        if (helperFailure)
            return std::unexpected(*helperFailure);
        return QStringLiteral("uninstalled");
    }

private:
    // Each step with where it ran: "+" on the GUI thread.
    void record(const char* step)
    {
        std::lock_guard guard(m_lock);
        // A step on the GUI thread gets a suffix, one on another thread does not:
        // "closeWidgetWindows+" against "disconnectVPN". One string comparison therefore checks
        // both order and thread.
        m_steps.append(QString::fromLatin1(step) + (QThread::currentThread() == qApp->thread() ? "+" : ""));
    }

    // Mutable so that the const steps() can take it.
    mutable std::mutex m_lock;
    QStringList m_steps;
};

// Makes the parent folders first, so a test can name a deep path such as "auth/acme/a@b/key" in
// one call. A failed ASSERT_TRUE returns from this function alone: the test is marked as failed
// but carries on.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(Files::writeBytes(bytes, path));
}

// Hidden entries are listed so that leftovers such as .DS_Store count. The sort takes the file
// system's own order out of the comparison; it is case-sensitive, so ".bashrc" comes before
// "Documents" and "Documents" before "auth".
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Waits for queued log lines first, or a check could read the file before the line it looks for is
// there. A file that cannot be read gives empty bytes, so a contains() check fails instead of the
// test stopping on a missing value.
QByteArray readAll(const QString& path)
{
    Log::waitForPendingWrites();
    return Files::readBytes(path, 1 << 20).value_or(QByteArray());
}

class UninstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDataWrites::hold(false); // an earlier clean run leaves the process holding them
        // Files of an earlier test would otherwise turn up in the exact folder listings compared
        // below.
        QDir(AppPaths::root()).removeRecursively();
        AppPaths::bootstrap(); // makes the root, so it is marked
        // This log is appended to from run to run, so an old one would upset the line counts the
        // tests expect.
        QFile::remove(Uninstaller::survivingLogFile());
    }

    // The outcome comes through a callback, so this waits until it has been set. If the wait runs
    // out, the test is marked as failed and a default Outcome is returned, which spares the
    // callers reading an empty optional.
    Uninstaller::Outcome tearDown(Scope scope)
    {
        std::optional<Uninstaller::Outcome> outcome;
        Uninstaller::tearDown(scope, m_services, [&](Uninstaller::Outcome o) { outcome = o; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(Uninstaller::Outcome {});
    }

    QTemporaryDir m_folder;
    // Shared with the tear-down, so the test can still read the recorded steps once the run has
    // ended.
    std::shared_ptr<RecordingServices> m_services = std::make_shared<RecordingServices>();
};

// Makes the last of the nine steps fail, then checks that the local data still went and that the
// failure was reported in three places: the outcome, the error log and the surviving log.
TEST_F(UninstallerTest, EveryStepRunsInOrderWhateverFails)
{
    // The helper removes the endpoint agent within its own removal: no step of the client's asks for it.
    m_services->helperFailure
        = HelperError::refused("the endpoint security agent could not be removed (/var/ossec: could not be removed)");
    // Stored so that the checks below see a value disappear, not one that was missing from the
    // start.
    Preferences::setValue("app.lastRunVersion", "3.0.0");

    const Uninstaller::Outcome outcome = tearDown(Scope::keepAccounts);

    // Closing the widget windows and removing the VPN configuration are expected on the GUI
    // thread, the other seven steps away from it.
    EXPECT_EQ(m_services->steps(),
        (QStringList { "cancelFileScan", "stopEndpointMonitor", "cancelOutgoingTransfer", "stopTransferRelay",
            "closeWidgetWindows+", "disconnectVPN", "disconnectManagement", "removeVPNConfiguration+",
            "removeHelper" }));
    ASSERT_EQ(outcome.problems.size(), 1);
    // The helper's own words, not a refusal's text.
    EXPECT_EQ(outcome.problems[0],
        "The administrator's part of the removal did not finish (the endpoint security agent could not be removed "
        "(/var/ossec: could not be removed)). If Zarvo Client is still installed, an administrator can finish with "
        "\"sudo apt remove zarvo-client\".");
    // Asked through Preferences and then on disk, since a value dropped from memory could still be
    // in the file.
    EXPECT_FALSE(Preferences::value("app.lastRunVersion").isValid());
    EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tessarivane/Zarvo Client.json"));
    // The error log was pruned with the data; the problems are written after that.
    const QByteArray errors = readAll(AppPaths::errorLogFile());
    EXPECT_TRUE(errors.contains("Uninstall problem: " + outcome.problems[0].toUtf8()));
    const QByteArray survivor = readAll(Uninstaller::survivingLogFile());
    // The "]" ties the text to the end of the time stamp, and the newline shows that nothing
    // follows it on the line.
    EXPECT_TRUE(survivor.contains("] scope: keep accounts\n"));
    EXPECT_TRUE(survivor.contains("] PROBLEM: " + outcome.problems[0].toUtf8() + "\n"));
}

// "not_authorized" is a code with a sentence of its own, and that sentence goes between the
// brackets. The free text in the test above has none, so it was quoted as it came.
TEST_F(UninstallerTest, ARefusedRemovalSaysWhatTheRefusalMeans)
{
    m_services->helperFailure = HelperError::refused("not_authorized");
    const Uninstaller::Outcome outcome = tearDown(Scope::keepAccounts);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_EQ(outcome.problems[0],
        "The administrator's part of the removal did not finish (An administrator must allow this.). If Zarvo Client "
        "is still installed, an administrator can finish with \"sudo apt remove zarvo-client\".");
}

TEST_F(UninstallerTest, ACleanRunLeavesTheScopeAndItsEndInTheSurvivingLog)
{
    const Uninstaller::Outcome outcome = tearDown(Scope::keepAccounts);
    EXPECT_TRUE(outcome.problems.isEmpty());
    const QList<QByteArray> lines = readAll(Uninstaller::survivingLogFile()).split('\n');
    // Two lines that each end in a newline split into three pieces, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    // Takes everything up to and including the first "]". Comparing the second line with the first
    // line's stamp shows that one run writes its lines with a single time.
    const QByteArray stamp = lines[0].left(lines[0].indexOf(']') + 1);
    EXPECT_EQ(lines[0], stamp + " scope: keep accounts");
    EXPECT_EQ(lines[1], stamp + " completed cleanly");
    EXPECT_TRUE(stamp.endsWith("Z]"));
}

TEST_F(UninstallerTest, KeepAccountsKeepsOnlyTheAccountMaterial)
{
    const QString root = AppPaths::root();
    // A mix of both kinds: the files under auth, config, profile_data and widgets, two account
    // files in cnf and both .DS_Store files are to stay. The rest of cnf, the files in log, edr
    // and run, and stray.txt are to go.
    for (const char* file : { "auth/acme/a@b/key", "config/p.ovpn", "profile_data/x", "widgets/password-vault/e",
             "cnf/available_accounts.conf", "cnf/company_aliases.json", "cnf/.DS_Store", "cnf/auto_update.conf",
             "cnf/log_python.log", "log/l", "edr/history.json", "run/ZarvoClient-3.1.deb", "stray.txt", ".DS_Store" })
        touch(QDir(root).filePath(file));

    EXPECT_TRUE(Uninstaller::removeDataTree(Scope::keepAccounts).has_value());

    // qr and vosk belong to the expected listing although the test puts no file in them: this
    // scope leaves those folders in place.
    EXPECT_EQ(entries(root),
        (QStringList {
            ".DS_Store", ".zarvo-data-root", "auth", "cnf", "config", "profile_data", "qr", "vosk", "widgets" }));
    // In cnf the choice is made file by file: auto_update.conf and log_python.log are gone while
    // their neighbours remain.
    EXPECT_EQ(
        entries(AppPaths::cnf()), (QStringList { ".DS_Store", "available_accounts.conf", "company_aliases.json" }));
    // The listing of the root would look the same with an emptied auth, so a file deep inside it
    // is checked as well.
    EXPECT_TRUE(QFile::exists(QDir(root).filePath("auth/acme/a@b/key")));
}

// What the program still logs and saves on its way out after a clean run brings back none of what went.
TEST_F(UninstallerTest, ACleanRunAndTheClosingProgramLeaveOnlyWhatIsKept)
{
    const QString root = AppPaths::root();
    for (const char* file : { "auth/acme/a@b/key", "cnf/available_accounts.conf", "cnf/log_python.log" })
        touch(QDir(root).filePath(file));
    ASSERT_TRUE(Preferences::setValue("app.lastRunVersion", "3.0.0"));
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Two browsers for two cases. Chromium's folder also holds another program's manifest, so only
    // the product's file may go; Edge's holds nothing else, so the emptied NativeMessagingHosts
    // folder goes too, but not the browser's own folder above it.
    const QString manifests = configHome + "/chromium/NativeMessagingHosts";
    touch(manifests + "/com.zarvo.password_vault.json");
    touch(manifests + "/org.other.host.json");
    touch(configHome + "/microsoft-edge/NativeMessagingHosts/com.zarvo.password_vault.json");

    ASSERT_TRUE(tearDown(Scope::keepAccounts).problems.isEmpty());
    Log::client("a line written while the program closes");
    // False is the expected answer: the clean tear-down left user data writes on hold, so saving a
    // window position cannot bring the preferences file back.
    EXPECT_FALSE(Preferences::setValue("window.frame", "0 0 500 600"));
    Uninstaller::TrashAndQuitEnvironment environment;
    // No such file exists in the temporary folder, so the favourites of the desktop running the
    // test stay untouched.
    environment.gsettingsProgram = m_folder.filePath("no-gsettings");
    environment.programPath = "/usr/bin/ZarvoClient";
    // Does nothing, so the test process lives on to make its checks.
    environment.quit = [] {};
    ASSERT_TRUE(Uninstaller::trashAppAndQuit(Scope::keepAccounts, environment).has_value());
    // A line still waiting to be written could recreate a file after the listings below had
    // passed.
    Log::waitForPendingWrites();

    EXPECT_EQ(entries(AppPaths::cnf()), QStringList { "available_accounts.conf" });
    EXPECT_FALSE(QFileInfo::exists(configHome + "/Tessarivane"));
    EXPECT_EQ(entries(manifests), QStringList { "org.other.host.json" });
    EXPECT_FALSE(QFileInfo::exists(configHome + "/microsoft-edge/NativeMessagingHosts"));
    EXPECT_TRUE(QFileInfo::exists(configHome + "/microsoft-edge"));
}

TEST_F(UninstallerTest, ARootTheProductDidNotMakeLosesOnlyTheProductsFolders)
{
    // ZARVO_VPN_DATA pointing at a home folder.
    QTemporaryDir home;
    for (const char* file :
        { "Documents/thesis.txt", ".bashrc", "cnf/preferences.conf", "auth/k", "run/p.deb", "edr/x" })
        touch(home.filePath(file));
    // False says that the product did not make this folder. Removal then keeps to the product's
    // own folder names and leaves Documents and .bashrc alone.
    const Uninstaller::DataRoot root { home.path(), false };

    // The first scope takes run and edr but leaves auth and cnf; the second, run on what is left,
    // takes those two as well.
    EXPECT_TRUE(Uninstaller::removeDataTree(Scope::keepAccounts, root).has_value());
    EXPECT_EQ(entries(home.path()), (QStringList { ".bashrc", "Documents", "auth", "cnf" }));
    EXPECT_TRUE(Uninstaller::removeDataTree(Scope::everything, root).has_value());
    Uninstaller::removeEmptyParentFolder(root);
    EXPECT_EQ(entries(home.path()), (QStringList { ".bashrc", "Documents" }));
    EXPECT_TRUE(QFile::exists(home.filePath("Documents/thesis.txt")));
}

TEST_F(UninstallerTest, TheMakersFolderGoesOnlyWhenNothingElseIsInIt)
{
    for (bool otherProduct : { false, true }) {
        SCOPED_TRACE(otherProduct ? "another product beside it" : "only .DS_Store beside it");
        QTemporaryDir base;
        const QString maker = base.filePath("Tessarivane");
        touch(maker + "/Zarvo Client/cnf/x");
        touch(maker + "/.DS_Store");
        if (otherProduct)
            touch(maker + "/Other/y");
        // True marks the root as the product's own, so the folder itself goes and not just what is
        // in it.
        const Uninstaller::DataRoot root { maker + "/Zarvo Client", true };
        EXPECT_TRUE(Uninstaller::removeDataTree(Scope::everything, root).has_value());
        Uninstaller::removeEmptyParentFolder(root);
        // With otherProduct false the maker's folder must be gone although .DS_Store was in it;
        // with true it must stay.
        EXPECT_EQ(QFileInfo::exists(maker), otherProduct);
        EXPECT_FALSE(QFileInfo::exists(root.path));
    }
}

TEST_F(UninstallerTest, UndeletableEntriesAreNamedInOneProblem)
{
    ZARVO_SKIP_UNLESS_ROOT("mount points are what even root cannot delete");
    const QString root = AppPaths::root();
    // Three situations: a folder that cannot be deleted inside edr, a file that cannot be deleted
    // inside cnf, and a log folder with nothing in the way.
    touch(QDir(root).filePath("edr/runs/r.json"));
    touch(QDir(root).filePath("cnf/locked"));
    touch(QDir(root).filePath("log/l"));
    touch(m_folder.filePath("over"));
    // A bind mount needs both ends to be of the same kind, so a folder goes over edr/runs and a
    // file over cnf/locked.
    QDir().mkpath(m_folder.filePath("overdir"));
    const QByteArray edr = QFile::encodeName(QDir(root).filePath("edr/runs"));
    const QByteArray locked = QFile::encodeName(QDir(root).filePath("cnf/locked"));
    // Unmounted whatever the test's outcome.
    struct Mounts
    {
        QList<QByteArray> targets;
        // Runs when the test body ends, also after an early return from an ASSERT, and so before
        // the fixture deletes the temporary folder the mounts come from. MNT_DETACH lets go of a
        // mount even while it is in use.
        ~Mounts()
        {
            for (const QByteArray& target : targets)
                ::umount2(target.constData(), MNT_DETACH);
        }
        bool bind(const QString& source, const QByteArray& target)
        {
            if (::mount(QFile::encodeName(source).constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            // Noted only after the mount succeeded, so the destructor leaves other targets alone.
            targets.append(target);
            return true;
        }
    } mounts;
    ASSERT_TRUE(mounts.bind(m_folder.filePath("overdir"), edr));
    ASSERT_TRUE(mounts.bind(m_folder.filePath("over"), locked));
    // The problem names entries in the order the folder is read, which depends on the file system.
    // That order has to be taken before the removal changes the folder.
    const QStringList order = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);

    const auto problem = Uninstaller::removeDataTree(Scope::keepAccounts);

    // cnf is cleared file by file, so the file is named; edr is removed as a whole, so the folder
    // is named although the obstacle is edr/runs.
    const QString names = order.indexOf("cnf") < order.indexOf("edr") ? "cnf/locked, edr" : "edr, cnf/locked";
    ASSERT_FALSE(problem);
    EXPECT_EQ(problem.error().code, Uninstaller::DataRemovalError::Code::entriesLeft);
    EXPECT_EQ(problem.error().description(), "Some app data could not be deleted (" + names + ") under " + root + ".");
    // The log folder is gone, so the removal carried on past the entries it could not delete.
    EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath("log")));
}

TEST_F(UninstallerTest, TheSurvivingLogIsOnlyEverAppendedTo)
{
    Uninstaller::writeSurvivingLog(Scope::everything, { "first problem", "second problem" });
    Uninstaller::writeSurvivingLog(Scope::keepAccounts, {});
    const QList<QByteArray> lines = readAll(Uninstaller::survivingLogFile()).split('\n');
    // The first call writes its scope and two problems, the second its scope and the closing line:
    // five lines, plus the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].endsWith("] scope: everything"));
    EXPECT_TRUE(lines[1].endsWith("] PROBLEM: first problem"));
    EXPECT_TRUE(lines[2].endsWith("] PROBLEM: second problem"));
    EXPECT_TRUE(lines[3].endsWith("] scope: keep accounts"));
    EXPECT_TRUE(lines[4].endsWith("] completed cleanly"));

    // A log that is a link cannot be opened for appending, and nothing replaces it.
    const QString target = m_folder.filePath("elsewhere");
    touch(target, "keep me");
    const QString linked = m_folder.filePath("logs/Zarvo Uninstall.log");
    QDir().mkpath(m_folder.filePath("logs"));
    ASSERT_TRUE(QFile::link(target, linked));
    Uninstaller::writeSurvivingLog(Scope::everything, {}, linked);
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

TEST(TrashAndQuitTest, FavouritesLoseOnlyTheProductsEntry)
{
    struct Case
    {
        const char* text;
        // nullopt means the text could not be read as a list, which is not the same as the empty
        // list that "@as []" stands for.
        std::optional<QStringList> parsed;
    };
    // "@as []" is how GVariant prints an empty string array. An entry with an escaped quote is
    // refused outright, not read in part.
    const Case cases[] = {
        { "['firefox-esr.desktop', 'zarvo-client.desktop', 'org.gnome.Nautilus.desktop']",
            QStringList { "firefox-esr.desktop", "zarvo-client.desktop", "org.gnome.Nautilus.desktop" } },
        { "@as []", QStringList {} },
        { "['zarvo-client.desktop']", QStringList { "zarvo-client.desktop" } },
        { "['it\\'s.desktop']", std::nullopt },
        { "nonsense", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Uninstaller::parseStringList(c.text), c.parsed);
    }
    EXPECT_EQ(Uninstaller::dockEntriesRemoving("zarvo-client.desktop", *cases[0].parsed),
        (QStringList { "firefox-esr.desktop", "org.gnome.Nautilus.desktop" }));
    // Entries are compared as whole names: "zarvo-client.desktop.bak" merely begins with the
    // product's name and stays.
    EXPECT_EQ(Uninstaller::dockEntriesRemoving("zarvo-client.desktop", { "a.desktop", "zarvo-client.desktop.bak" }),
        (QStringList { "a.desktop", "zarvo-client.desktop.bak" }));
    EXPECT_EQ(Uninstaller::stringListText({ "a.desktop", "b.desktop" }), QStringLiteral("['a.desktop', 'b.desktop']"));
}

// Shell scripts in a temporary folder take the place of gsettings and gio, and the files they
// write show the tests what was asked of them.
class TrashAndQuitRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDataWrites::hold(false);
        // A gsettings of the test's own: the favourites live in a file.
        m_favourites = m_folder.filePath("favourites");
        touch(m_favourites, "['a.desktop', 'zarvo-client.desktop']\n");
        m_environment.gsettingsProgram = m_folder.filePath("gsettings");
        // For "gsettings set SCHEMA KEY VALUE" the fourth argument is the new value, which the
        // script writes over the file; "get" prints the file.
        touch(m_environment.gsettingsProgram,
            "#!/bin/sh\nif [ \"$1\" = get ]; then cat '" + QFile::encodeName(m_favourites)
                + "'; else printf '%s\\n' \"$4\" > '" + QFile::encodeName(m_favourites) + "'; fi\n");
        QFile::setPermissions(m_environment.gsettingsProgram, QFile::ReadOwner | QFile::ExeOwner);
        m_environment.homePath = m_folder.filePath("home");
        // Lies under homePath, which makes it a user's own install and so one that goes to the
        // Trash.
        m_environment.programPath = m_environment.homePath + "/.local/bin/ZarvoClient";
        // A gio of the test's own: it records what it was asked to trash and does what the test's script says.
        m_environment.gioProgram = m_folder.filePath("gio");
        m_trashed = m_folder.filePath("trashed");
        // By default the move succeeds, and its arguments are added to the file as one line joined
        // by spaces.
        answerTrashWith("printf '%s\\n' \"$*\" >> '" + QFile::encodeName(m_trashed) + "'");
        m_environment.quit = [this] { ++m_quits; };
        m_environment.trashWait = 10s;
    }

    void answerTrashWith(const QByteArray& script)
    {
        touch(m_environment.gioProgram, "#!/bin/sh\n" + script + "\n");
        // Execute permission lets the script be started; read permission is needed because sh
        // opens the file itself.
        QFile::setPermissions(m_environment.gioProgram, QFile::ReadOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_folder;
    QString m_favourites;
    Uninstaller::TrashAndQuitEnvironment m_environment;
    QString m_trashed;
    // A count, not a flag, so that quitting twice would show.
    int m_quits = 0;
};

TEST_F(TrashAndQuitRunTest, AUserInstallGoesToTheTrashAndTheAppQuits)
{
    ASSERT_TRUE(Preferences::setLaunchAtLogin(true).has_value());
    EXPECT_TRUE(Uninstaller::trashAppAndQuit(Scope::keepAccounts, m_environment).has_value());
    // The "--" ends gio's options, so a path beginning with a dash could not be taken for one.
    EXPECT_EQ(readAll(m_trashed), "trash -- " + QFile::encodeName(m_environment.programPath) + "\n");
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(readAll(m_favourites), "['a.desktop']\n");
    EXPECT_TRUE(readAll(AppPaths::clientLogFile()).contains("Removed the Zarvo tile from the Dock"));
    EXPECT_FALSE(Preferences::launchAtLogin());
}

TEST_F(TrashAndQuitRunTest, APackageInstallIsNotTrashed)
{
    m_environment.programPath = "/usr/bin/ZarvoClient";
    EXPECT_TRUE(Uninstaller::trashAppAndQuit(Scope::everything, m_environment).has_value());
    // The script creates this file on its first call, so its absence shows that gio was not asked
    // to move anything.
    EXPECT_FALSE(QFile::exists(m_trashed));
    EXPECT_EQ(m_quits, 1);
}

TEST_F(TrashAndQuitRunTest, AFailedOrPendingMoveKeepsTheAppOpen)
{
    // Two lines go to the error output, but the description below quotes just the reason in the
    // second.
    answerTrashWith("echo 'gio: file:///home/ZarvoClient: Error trashing file' >&2; echo 'Permission denied' >&2; "
                    "exit 1");
    const auto refused = Uninstaller::trashAppAndQuit(Scope::keepAccounts, m_environment);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Uninstaller::TrashError::Code::moveFailed);
    EXPECT_EQ(refused.error().description(),
        QStringLiteral("Zarvo was removed, but the program in your home folder could not be moved to the Trash "
                       "(Permission denied). Drag it there from the file manager."));
    // A move that hangs is ended at the limit, and with it the program that made it.
    answerTrashWith("echo $$ > '" + QFile::encodeName(m_folder.filePath("gio.pid")) + "'; exec sleep 60");
    // Far shorter than the script's 60 seconds, so the limit comes first. The script writes its
    // own process ID and then becomes sleep through exec, which keeps that ID.
    m_environment.trashWait = 300ms;
    const auto pending = Uninstaller::trashAppAndQuit(Scope::keepAccounts, m_environment);
    ASSERT_FALSE(pending.has_value());
    EXPECT_EQ(pending.error().code, Uninstaller::TrashError::Code::moveTimedOut);
    EXPECT_EQ(pending.error().description(),
        QStringLiteral("Zarvo was removed, but the program in your home folder could not be moved to the Trash "
                       "(the move did not finish in time). Drag it there from the file manager."));
    const QByteArray hungMove = readAll(m_folder.filePath("gio.pid")).trimmed();
    // An empty ID would turn the path below into "/proc/", which exists.
    ASSERT_FALSE(hungMove.isEmpty());
    // Linux lists a process under /proc until it has ended and been reaped, so a missing entry
    // shows that both have happened.
    EXPECT_FALSE(QFile::exists("/proc/" + hungMove));
    // Covers both attempts above: neither the refused move nor the hanging one may close the
    // program.
    EXPECT_EQ(m_quits, 0);
    EXPECT_TRUE(readAll(AppPaths::errorLogFile())
                    .contains("Uninstall: the app bundle could not be moved to the Trash — the helper may not have "
                              "handed its ownership back"));
}

} // namespace
} // namespace zarvo::test
