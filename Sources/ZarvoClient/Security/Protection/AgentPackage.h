#pragma once

#include <QString>
#include <QUrl>

// Where the endpoint agent's pinned Debian package is fetched from.
namespace zarvo::AgentPackage {

// The setting naming the vendor's package host (a deployment choice; "host" or "host:port").
inline const QString hostSetting = QStringLiteral("securityAgent.packageHost");

// Debian's word for a kernel's machine name ("x86_64" → "amd64"); empty for machines without a package.
QString debianArchitecture(const QString& machine);
// The pinned package's file name for a Debian architecture; empty when there is none.
QString fileName(const QString& architecture);
// This computer's package on the configured host; invalid when either is unknown.
QUrl url();
// The vendor's detached OpenPGP signature of a package, published beside it.
QUrl signatureURL(const QUrl& package);

} // namespace zarvo::AgentPackage
