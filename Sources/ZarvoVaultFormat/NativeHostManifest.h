#pragma once

#include <QString>
#include <QStringList>

// The native-messaging manifest that makes the vault host known to the Chromium-family browsers: where the
// client writes it, and which extensions it admits, as the host reads it back.
namespace zarvo::NativeHostManifest {

inline constexpr char hostName[] = "com.zarvo.password_vault";
inline constexpr char fileName[] = "com.zarvo.password_vault.json";
// The browser extensions every manifest admits; the first is the vault's own, the one the Widgets page offers.
inline constexpr const char* extensionIds[]
    = { "kdhmbleofapgnjcikdhmbleofapgnjci", "ojcnpagbfelmhdkiojcnpagbfelmhdki" };

// "chrome-extension://<id>/" of each of those, the form a browser names its caller in.
QStringList shippedOrigins();

// The browsers' manifest folders below the configuration folder.
QStringList folders(const QString& configHome);

// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();

// The callers that may use the host at `program`: the shipped extensions, and the "allowed_origins" of every
// manifest in the folders whose "path" is that program.
QStringList allowedOrigins(const QString& configHome, const QString& program);

} // namespace zarvo::NativeHostManifest
