#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The facts of this machine that the assistant reads itself, from the kernel's files and a few system tools.
// Blocking: the tools run with their time limits.
namespace zarvo::MachineFacts {

// PRETTY_NAME of /etc/os-release.
QString operatingSystem();
// The firmware's product name; "PC" when it gives none.
QString model();
QString architecture();
qint64 uptimeSeconds();
quint64 physicalMemoryBytes();
int logicalCores();

// Up to ten of the mounted drives (no pseudo file systems), each {"name", "total_gb", "available_gb",
// "used_percent"}.
QJsonArray volumes();

struct PendingUpdates
{
    bool checked = false; // the package tool answered at all
    QStringList updates;
};
// `apt list --upgradable`: the lines naming an upgradable package, at most fifteen, trimmed.
PendingUpdates pendingUpdates();
// The lines of that listing that name an upgradable package.
QStringList upgradableLines(const QString& aptOutput);

// ufw, firewalld or nftables active.
bool firewallActive();
// The root file system lies on dm-crypt.
bool rootEncrypted();
// Secure Boot is on, as mokutil reports it.
bool secureBootEnabled();
// The endpoint agent's installation folder exists.
bool wazuhInstalled();

} // namespace zarvo::MachineFacts
