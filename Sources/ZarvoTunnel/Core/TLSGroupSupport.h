#pragma once

#include <QByteArray>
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

// The groups of supportedTLSGroups()'s list that openvpn run with "--providers default <module>" can set (with
// OpenSSL's default provider alone when `modulePath` is empty): probed in a library context of its own, so this
// process's OpenSSL is left as it was.
QStringList groupsWithProvider(const QString& modulePath);

// The groups the product's OpenSSL provider adds, in the order above.
const QStringList& providerGroups();

// Where the product's OpenSSL provider is looked for: the installed module folder, then the build
// tree's (lib/ossl-modules beside the program's bin folder).
QStringList providerModuleFolders();

// Loads the provider from the first of those folders with a trusted module (root's own, see
// OpenSSLProviderModule) into OpenSSL's default library context, keeping OpenSSL's own default
// provider; tried once per process. True when it is loaded and offers its groups.
bool loadPostQuantumProvider();

// The group list for the client's own TLS: X25519MLKEM768 first, then OpenSSL's default classical
// groups, once the provider is loaded; empty (OpenSSL's defaults) otherwise.
QByteArray clientGroupPreference();

} // namespace zarvo::TLSGroupSupport
