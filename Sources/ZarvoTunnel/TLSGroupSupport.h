#pragma once

#include <QString>
#include <QStringList>

// Which TLS key-exchange groups the linked OpenSSL offers, for the post-quantum capability probe.
namespace zarvo::TLSGroupSupport {

// True when a client TLS context accepts exactly this group list entry; empty names give false
// without touching OpenSSL.
bool supportsTLSGroup(const QString& name);

// The hybrid and pure ML-KEM groups, then the classic ones, each kept when supported, in this order:
// X25519MLKEM768, SecP256r1MLKEM768, SecP384r1MLKEM1024, MLKEM512, MLKEM768, MLKEM1024, x25519,
// secp256r1, secp384r1.
QStringList supportedTLSGroups();

} // namespace zarvo::TLSGroupSupport
