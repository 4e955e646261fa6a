#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zarvo {

// One application the desktop offers: a desktop entry of type Application that is neither hidden nor kept
// out of menus and names a program to run.
struct InstalledApplication
{
    QString name; // the entry's Name
    QString version; // the owning Debian package's version, else empty
    QString publisher; // the first two dotted pieces of the desktop-file id (org.gnome.Nautilus: org.gnome)
    QString program; // file name of the program the entry runs
    QString path; // the desktop file
};

namespace InstalledApplications {

// The applications folders of the XDG data directories (XDG_DATA_DIRS, then XDG_DATA_HOME), in that order.
QStringList applicationFolders();

// The desktop files directly inside each folder, in folder order (no subfolders); the same application in
// two folders is listed twice. Versions come from dpkg-query.
QList<InstalledApplication> scan(const QStringList& folders);

// Program file names of the running processes (their executables and their argv[0]), from /proc.
QSet<QString> runningPrograms();

// The rule for publishers: split at ".", empty pieces dropped, at most the first two joined again.
QString publisherOf(const QString& identifier);

// Package of each file in `dpkg-query -S` output ("pkg[, pkg2]: /path" lines); files owned by none are absent.
QHash<QString, QString> packagesOfFiles(const QString& searchOutput);

} // namespace InstalledApplications
} // namespace zarvo
