/*
 * Checks how .desktop files become the application list and how that list enters the device
 * report. The fixture's tests write entries below folders of their own process and read them back
 * through DeviceStatistics, whose answer depends on the data-folder variable and on two
 * preferences, so SetUp sets these before a list is asked for. The remaining tests need no
 * fixture: two feed fixed text to the helpers of InstalledApplications, and one compares a scan of
 * this machine with what dpkg-query says.
 */
#include "ZarvoClient/Backend/Device/InstalledApplications.h"

#include "TestSupport.h"
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QProcess>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

class InstalledApplicationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::setShareDeviceStatistics(true);
        Preferences::setValue("stats.installedApps", true);
        // Replaces the variable instead of extending it, so that the machine's own data folders do
        // not add entries to the counts the tests expect.
        qputenv("XDG_DATA_DIRS", (m_system + ":" + m_local).toUtf8());
    }

    void write(const QString& folder, const QString& name, const QString& text)
    {
        ASSERT_TRUE(Files::writeText(text, folder + "/applications/" + name));
    }

    // The application list's entries by name.
    static QMap<QString, QVariantMap> byName(const QVariantList& list)
    {
        // Entries sharing a name collapse into the last one inserted. Duplicates can therefore be
        // seen only in the list itself, not in this map.
        QMap<QString, QVariantMap> entries;
        for (const QVariant& entry : list)
            entries.insert(entry.toMap().value("app_name").toString(), entry.toMap());
        return entries;
    }

    const QString m_system = processRoot() + "/system-share";
    const QString m_local = processRoot() + "/local-share";
};

TEST_F(InstalledApplicationsTest, desktopEntries_listOnlyApplicationsTheDesktopOffers)
{
    struct Case
    {
        const char* file;
        QString text;
        std::optional<QString> name; // none: not listed
        QString publisher;
    };
    const QString head = "[Desktop Entry]\nType=Application\n";
    // The listed cases cover the awkward input: keys in another order, a later group whose Name
    // must not replace the first, a file name with a leading dot and an empty piece
    // (".com..vendor.app" gives "com.vendor"), and a missing Name, where "unnamed" stands in. Each
    // unlisted case breaks one condition, such as an Exec found only in an action group or a
    // suffix in capitals.
    const Case cases[] = {
        { "org.example.Editor.desktop", head + "Name=Editor\nName[de]=Bearbeiter\nExec=/usr/bin/editor %F\n", "Editor",
            "org.example" },
        { "viewer.desktop",
            "# comment\n[Desktop Entry]\nName=Viewer\nExec=env LANG=C viewer --new\nType=Application\n"
            "[Desktop Action window]\nName=Other\n",
            "Viewer", "viewer" },
        { ".com..vendor.app.desktop", head + "Name=Vendor App\nExec=vendor-app\n", "Vendor App", "com.vendor" },
        { "unnamed.desktop", head + "Exec=unnamed\n", "unnamed", "unnamed" },
        { "hidden.desktop", head + "Name=Hidden\nExec=hidden\nHidden=true\n", std::nullopt, "" },
        { "nodisplay.desktop", head + "Name=Handler\nExec=handler %u\nNoDisplay=true\n", std::nullopt, "" },
        { "noexec.desktop", head + "Name=No Exec\n", std::nullopt, "" },
        { "exec-in-action-only.desktop", head + "Name=Action Only\n[Desktop Action a]\nExec=tool\n", std::nullopt, "" },
        { "link.desktop", "[Desktop Entry]\nType=Link\nName=Web Link\nURL=https://example.com\n", std::nullopt, "" },
        { "upper.DESKTOP", head + "Name=Upper\nExec=upper\n", std::nullopt, "" },
        { "readme.txt", head + "Name=Readme\nExec=readme\n", std::nullopt, "" },
    };
    for (const Case& c : cases)
        write(m_system, c.file, c.text);
    write(m_local, "org.example.Editor.desktop", head + "Name=Editor\nExec=editor\n"); // listed again

    const QVariantList list = DeviceStatistics({}).applications();

    const QMap<QString, QVariantMap> entries = byName(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The name to look for is cut from the case's own text: what follows the first "Name=" up
        // to the line end, so "Name=Hidden\nExec=hidden" gives "Hidden".
        if (!c.name) {
            for (const QVariant& entry : list) {
                EXPECT_NE(entry.toMap()["app_name"], c.text.section("Name=", 1).section('\n', 0, 0));
            }
            continue;
        }
        ASSERT_TRUE(entries.contains(*c.name));
        const QVariantMap entry = entries[*c.name];
        // QVariantMap returns its keys sorted, hence the alphabetical order here. Comparing the
        // whole list also catches an added key.
        EXPECT_EQ(entry.keys(), (QStringList { "app_name", "is_running", "publisher", "ram_usage", "version" }));
        EXPECT_EQ(entry["publisher"], c.publisher);
        EXPECT_EQ(entry["version"], ""); // no package owns a file in the test's folders
        EXPECT_EQ(entry["ram_usage"], "");
    }
    // Four cases have a name, and the second Editor from the local folder makes five: the same
    // file name in two folders is not merged.
    EXPECT_EQ(list.size(), 5);
}

TEST_F(InstalledApplicationsTest, isRunning_isTrueOnlyForTheProgramOfARunningProcess)
{
    const QString head = "[Desktop Entry]\nType=Application\n";
    // The entry's program and argument are those of the process started below; the Idle entry
    // names a program nobody starts.
    write(m_system, "sleeper.desktop", head + "Name=Sleeper\nExec=/bin/sleep 1000\n");
    write(m_system, "idle.desktop", head + "Name=Idle\nExec=never-running-program\n");
    QProcess sleeper;
    sleeper.start("/bin/sleep", { "1000" });
    // Without this wait the list could be taken before the process exists.
    ASSERT_TRUE(sleeper.waitForStarted());

    const QMap<QString, QVariantMap> entries = byName(DeviceStatistics({}).applications());

    // The state is text, "True" or "False", not a Boolean.
    EXPECT_EQ(entries["Sleeper"]["is_running"], "True");
    EXPECT_EQ(entries["Idle"]["is_running"], "False");
    // Ended and waited for here, because a QProcess destroyed while its program runs prints a
    // warning.
    sleeper.kill();
    sleeper.waitForFinished();
}

TEST_F(InstalledApplicationsTest, switchesOff_listNothing)
{
    write(m_system, "editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    // Shows that the entry is listed with both switches on; otherwise the empty lists below would
    // prove nothing. The count of 1 needs a folder without other entries.
    ASSERT_EQ(DeviceStatistics({}).applications().size(), 1);

    Preferences::setValue("stats.installedApps", false);
    EXPECT_TRUE(DeviceStatistics({}).applications().isEmpty());
    // Turned on again so that the sharing switch alone accounts for the second empty list.
    Preferences::setValue("stats.installedApps", true);
    Preferences::setShareDeviceStatistics(false);
    EXPECT_TRUE(DeviceStatistics({}).applications().isEmpty());
}

TEST_F(InstalledApplicationsTest, reportEmbedsTheListInItsLiteralStyle)
{
    write(m_system, "org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=It's\nExec=editor\n");
    DeviceStatistics::Sources sources;
    // This source is the folder holding the entries themselves, so "/applications" is part of it,
    // unlike in XDG_DATA_DIRS.
    sources.applicationFolders = { m_system + "/applications" };

    // The report uses the key "name" where the list has "app_name", and leaves out is_running and
    // ram_usage. The apostrophe arrives as \' inside single quotes.
    EXPECT_EQ(DeviceStatistics(sources).payload()["get_installed_apps"],
        "[{'name': 'It\\'s', 'publisher': 'org.example', 'version': ''}]");
}

TEST(InstalledApplicationsFacts, versions_agreeWithDpkgForTheSystemsOwnEntries)
{
    const QList<InstalledApplication> applications = InstalledApplications::scan({ "/usr/share/applications" });
    if (applications.isEmpty())
        GTEST_SKIP() << "no desktop entries on this machine";
    for (const InstalledApplication& application : applications) {
        SCOPED_TRACE(application.path.toStdString());
        // dpkg-query answers "package: path", so the text before the first colon is the package.
        // For a file without an owner that text is empty, and so is the expected version.
        const QString owner = toolOutput("/usr/bin/dpkg-query", { "-S", application.path }).section(':', 0, 0);
        const QString version
            = owner.isEmpty() ? QString() : toolOutput("/usr/bin/dpkg-query", { "-W", "-f=${Version}", owner });
        EXPECT_EQ(application.version, version);
    }
}

TEST(InstalledApplicationsFacts, publishers_takeTheFirstTwoPiecesOfTheId)
{
    struct Case
    {
        const char* identifier;
        const char* publisher;
    };
    // Empty pieces do not count: ".com..vendor.app" leaves com, vendor and app, of which the first
    // two are kept. An id of one piece is its own publisher.
    const Case cases[] = { { "com.apple.Safari", "com.apple" }, { "org.mozilla.firefox", "org.mozilla" },
        { "firefox-esr", "firefox-esr" }, { ".com..vendor.app", "com.vendor" }, { "", "" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(InstalledApplications::publisherOf(c.identifier), c.publisher);
    }
}

TEST(InstalledApplicationsFacts, dpkgSearchOutput_mapsEachFileToItsFirstPackage)
{
    // The second line has a colon inside the package name, so cutting at the first colon would
    // lose ":amd64". The diversion line names no owner and must add no entry, which the size of 2
    // checks.
    const QString output = "vim-common: /usr/share/applications/vim.desktop\n"
                           "libfoo:amd64, libfoo-data: /usr/share/applications/foo.desktop\n"
                           "diversion by dash from: /bin/sh\n";
    const QHash<QString, QString> packages = InstalledApplications::packagesOfFiles(output);
    EXPECT_EQ(packages.value("/usr/share/applications/vim.desktop"), "vim-common");
    EXPECT_EQ(packages.value("/usr/share/applications/foo.desktop"), "libfoo:amd64");
    EXPECT_EQ(packages.size(), 2);
}

} // namespace
} // namespace zarvo::test
