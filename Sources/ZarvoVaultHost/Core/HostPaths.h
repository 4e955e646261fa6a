#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::HostPaths {

// The client's data root: ZARVO_VPN_DATA when set, else the XDG data home's "Tessarivane/Zarvo Client".
QString root();

// Where the post-quantum library is looked for: OQSLibrary::candidates for this program's folder and
// ZARVO_LIBOQS.
QStringList libraryCandidates(const QString& programDirectory, const QString& liboqsVariable);

// The folder of the running program, from /proc/self/exe.
QString programDirectory();

} // namespace zarvo::HostPaths
