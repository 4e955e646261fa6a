#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::HostPaths {

// The client's data root: ZARVO_VPN_DATA when set, else the XDG data home's "Tessarivane/Zarvo Client".
QString root();

// Where liboqs is looked for, in order: an absolute ZARVO_LIBOQS (a relative one is ignored, as are bare
// names and the current folder), ../lib and the program's own folder, /usr/local/lib, and last the
// bundled libzarvo-pqc.so, installed place (lib/zarvo-client) first, then the build tree's lib/.
QStringList libraryCandidates(const QString& programDirectory, const QString& liboqsVariable);

// The folder of the running program, from /proc/self/exe.
QString programDirectory();

} // namespace zarvo::HostPaths
