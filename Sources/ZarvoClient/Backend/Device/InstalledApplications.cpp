/*
 * Lists the applications offered by desktop files and finds out which package version each belongs
 * to and which programs are running. scan() parses the desktop files folder by folder, then makes
 * one dpkg-query call to map all paths to packages and a second to map those packages to versions,
 * and joins the two results. The joins are exact text matches on path and package name, so both
 * sides must keep the same spelling. Failed queries leave versions empty without dropping
 * applications.
 */
#include "ZarvoClient/Backend/Device/InstalledApplications.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoFoundation/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

namespace zarvo::InstalledApplications {

namespace {

using namespace std::chrono_literals;

const QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
constexpr qint64 maxDesktopFileBytes = 1024 * 1024;

struct DesktopEntry
{
    QString name;
    QString program;
};

// The match is exact after trimming, so "True" or "1" does not count, and a missing key, read as
// an empty string, is false.
bool isTrue(const QString& value)
{
    return value.trimmed() == QLatin1String("true");
}

// The program of an Exec line: its first word, after an `env` and its assignments.
QString programOf(const QString& exec)
{
    const QStringList words = QProcess::splitCommand(exec);
    qsizetype i = 0;
    // For "env LANG=C /usr/bin/gimp %U" the index goes from 0 to 1 at env and to 2 past the
    // assignment, which gives "gimp".
    if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < words.size() && words[i].contains(u'='))
            ++i;
    }
    // Running out of words gives an empty program, which makes readEntry() reject the entry.
    return i < words.size() ? QFileInfo(words[i]).fileName() : QString();
}

// The [Desktop Entry] group; none when the entry is not an application the user is offered.
std::optional<DesktopEntry> readEntry(const QString& path)
{
    const auto bytes = Files::readBytes(path, maxDesktopFileBytes);
    if (!bytes)
        return std::nullopt;
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QString& raw : QString::fromUtf8(*bytes).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Each group header switches this anew. Groups such as "[Desktop Action new-window]"
            // carry their own Name and Exec, which must not be taken for the application's.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The first "=" separates key and value, so the value may contain more of them. A position
        // of 0 is an empty key and -1 no assignment; both are skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins. A translated "Name[de]" is a key of its own and does
        // not replace "Name".
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    // A missing Type fails this test as well, since it reads as an empty string.
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue(keys.value("Hidden"))
        || isTrue(keys.value("NoDisplay")))
        return std::nullopt;
    const QString program = programOf(keys.value(QStringLiteral("Exec")));
    if (program.isEmpty())
        return std::nullopt;
    const QString name = keys.value(QStringLiteral("Name"));
    // A nameless entry is shown under its file name without ".desktop".
    return DesktopEntry { name.isEmpty() ? QFileInfo(path).completeBaseName() : name, program };
}

// Version of each package, by one dpkg-query call.
QHash<QString, QString> versionsOf(const QStringList& packages)
{
    QHash<QString, QString> versions;
    // Without this return dpkg-query -W, given no names, would list every installed package.
    if (packages.isEmpty())
        return versions;
    // The doubled backslashes hand \t and \n to dpkg-query as two characters each; it expands them
    // itself into the separators split on below.
    const QString output = Shell::run(dpkgQuery,
        QStringList { QStringLiteral("-W"), QStringLiteral("-f=${binary:Package}\\t${Package}\\t${Version}\\n") }
            + packages,
        30s)
                               .value_or(QString());
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 3) {
            // Stored under both spellings, because the owner search may print "libc6:amd64" or
            // plain "libc6" and the lookup is by exact text.
            versions.insert(fields[0], fields[2]);
            versions.insert(fields[1], fields[2]);
        }
    }
    return versions;
}

} // namespace

QStringList applicationFolders()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString dataDirs = environment.value(QStringLiteral("XDG_DATA_DIRS"));
    // An empty variable is treated like an unset one, and the usual system folders apply.
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList folders;
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(QDir::cleanPath(dir + QStringLiteral("/applications")));
    folders.append(QDir::cleanPath(dataHome + QStringLiteral("/applications")));
    return folders;
}

QString publisherOf(const QString& identifier)
{
    // A name without dots stays whole: "firefox" gives "firefox", and "a..b.c" gives "a.b".
    return identifier.split(u'.', Qt::SkipEmptyParts).mid(0, 2).join(u'.');
}

QHash<QString, QString> packagesOfFiles(const QString& searchOutput)
{
    QHash<QString, QString> packages;
    for (const QString& line : searchOutput.split(u'\n', Qt::SkipEmptyParts)) {
        // "pkg:amd64, other: /path": the path follows the first ": /".
        const qsizetype split = line.indexOf(QLatin1String(": /"));
        if (split <= 0 || line.startsWith(QLatin1String("diversion by")))
            continue;
        // In "gimp: /usr/share/x" the split is at 4, so the path starts at 6 and the package is
        // the first 4 characters. Of several owners the first is kept.
        packages.insert(line.mid(split + 2), line.left(split).section(u',', 0, 0).trimmed());
    }
    return packages;
}

QList<InstalledApplication> scan(const QStringList& folders)
{
    QList<InstalledApplication> applications;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::Readable, QDir::Name)) {
            if (file.suffix() != QLatin1String("desktop"))
                continue;
            const auto entry = readEntry(file.absoluteFilePath());
            if (!entry)
                continue;
            // The version stays empty until the package queries below. completeBaseName drops just
            // the last suffix, so "org.gnome.Nautilus.desktop" keeps the dots that publisherOf()
            // splits at.
            applications.append(
                { entry->name, {}, publisherOf(file.completeBaseName()), entry->program, file.absoluteFilePath() });
        }
    }
    QStringList paths;
    for (const InstalledApplication& application : applications)
        paths.append(application.path);
    // With no desktop files there is nothing to ask dpkg-query about.
    if (paths.isEmpty())
        return applications;
    const QHash<QString, QString> owners
        = packagesOfFiles(Shell::run(dpkgQuery, QStringList { QStringLiteral("-S") } + paths, 30s).value_or(QString()));
    // One package can own several desktop files, so its name may occur more than once here.
    QStringList packages = owners.values();
    packages.removeDuplicates();
    const QHash<QString, QString> versions = versionsOf(packages);
    // A file without an owner looks up an empty package name and ends with an empty version, as
    // does one whose query failed.
    for (InstalledApplication& application : applications)
        application.version = versions.value(owners.value(application.path));
    return applications;
}

QSet<QString> runningPrograms()
{
    QSet<QString> programs;
    for (const ProcessFact& process : ProcessTable::facts()) {
        // Both names go into one set, so a process counts under its executable and under the word
        // it was started with.
        if (!process.executable.isEmpty())
            programs.insert(ProcessTable::programName(process.executable));
        // A script shows its interpreter as the program; its first word names what was started.
        const QString first = process.chosenName.section(u' ', 0, 0);
        if (!first.isEmpty())
            programs.insert(QFileInfo(first).fileName());
    }
    return programs;
}

} // namespace zarvo::InstalledApplications
