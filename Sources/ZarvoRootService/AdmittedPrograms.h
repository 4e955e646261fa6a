#pragma once

#include <QSet>
#include <QString>

// The signing identifiers the root services admit as clients.
namespace zarvo::AdmittedPrograms {

inline constexpr const char* client = "com.tessarivane.vpn.client";
inline constexpr const char* installer = "com.tessarivane.ZVInstaller";
// What a build signs its test and benchmark programs as. Only the services of a build without a release key
// admit it, so no test tool passes as the client of an installed release.
inline constexpr const char* testProgram = "com.tessarivane.vpn.client.test";

// The shipped identifiers given, and the test programs' where this build admits them.
QSet<QString> admitting(const QSet<QString>& shipped);

} // namespace zarvo::AdmittedPrograms
