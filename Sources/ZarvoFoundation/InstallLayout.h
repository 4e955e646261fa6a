#pragma once

#include <QString>
#include <QStringList>

// Where the installed pieces lie, worked out from a program's own folder at run time, never fixed when the
// tree is configured: the same build runs from the build tree, a scratch prefix and the package.
// Installed: client in <prefix>/bin; root services, vault host and viewer in <prefix>/libexec/zarvo-client;
// the post-quantum library in <prefix>/lib/zarvo-client; settings in /etc/zarvo-client for the prefix /usr,
// else <prefix>/etc/zarvo-client. The build tree keeps programs in bin/ and libraries in lib/.
namespace zarvo::InstallLayout {

// The prefix above a folder of programs: "<p>/bin" and "<p>/libexec/zarvo-client" give "<p>"; any other folder
// is taken as "<p>/bin".
QString prefixOf(const QString& programDirectory);
// "/etc" for the prefix "/usr", as Debian has it; "<prefix>/etc" otherwise.
QString systemConfigDirectory(const QString& prefix);
// The product's settings folder ("…/etc/zarvo-client").
QString productConfigDirectory(const QString& prefix);
// The product's OpenSSL provider folder ("<prefix>/lib/zarvo-client/ossl-modules").
QString opensslModulesDirectory(const QString& prefix);
// The client application ("<prefix>/bin/ZarvoClient").
QString clientProgram(const QString& prefix);
// "<prefix>/libexec/zarvo-client" when it exists, else the client's own folder (the build tree).
QString programsDirectory(const QString& binDirectory);
// The paths a library or module of the product's own may have, installed place first.
QStringList productLibraryCandidates(const QString& programDirectory, const QString& fileName);
// The bundled post-quantum library's candidate paths, installed place first.
QStringList pqcLibraryCandidates(const QString& programDirectory);

// The folder of the running program (its resolved /proc/self/exe).
QString currentProgramDirectory();

} // namespace zarvo::InstallLayout
