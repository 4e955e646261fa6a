#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Readers of the few things the client takes from a profile's text.
namespace zarvo::Profiles {

// Options read from the plain (active) lines of a profile.
struct OVPNSummary final
{
    QString remote;
    QString port;
    QString proto;
    QString dev;
    QString cipher;
    QString auth;
    QString tlsVersion;
    QString tlsGroups;
    bool mfa = false;
    bool authUserPass = false;

    bool operator==(const OVPNSummary&) const = default;
};

using Metadata = QMap<QString, QString>;

// Never fails: unknown and malformed lines are skipped; port defaults to "1194" and proto to "udp".
OVPNSummary parseOVPNSummary(const QString& text);

// The first metadata block that decodes to a JSON object, or an empty map.
Metadata parseTAVEXMetadata(const QString& text);

} // namespace zarvo::Profiles
