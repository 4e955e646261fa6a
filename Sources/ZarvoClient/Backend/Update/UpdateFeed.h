#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where the update feed is and how it may be reached.
namespace zarvo::UpdateFeed {

inline constexpr const char* overrideVariable = "ZARVO_UPDATE_FEED";
inline constexpr const char* overrideFileName = "update_feed.conf";

// The maker's feed for this build's processor ("x86_64" or "arm64").
QString builtInAddress();
// Whether the address's host is this machine ("127.0.0.1", "localhost", "::1", "[::1]", any letter case).
bool isLoopback(const QString& address);
// Not a release build (ZARVO_RELEASE_BUILD); fixed when the program is built.
bool isDevelopmentBuild();

// What may replace the built-in address, first match winning.
struct OverrideSources
{
    QString environment; // ZARVO_UPDATE_FEED
    QString buildTime; // the address this build was configured with, trusted as the built-in one
    QString overrideFile; // cnf/update_feed.conf
    bool developmentBuild = true;
    // "update_feed" of the machine's settings file, written by an administrator: trusted as the built-in one,
    // and ahead of the build's.
    QString machine;
};

// Release builds take a run-time override (environment or file) only when it names this machine; each
// choice is logged as the client log and error log describe.
std::optional<QString> feedOverride(const OverrideSources& sources);
// The sources of this process.
OverrideSources currentSources();
// The override of this process, or the built-in address.
QString address();

// https always; http only with the development setting that allows plain transport.
bool isPermittedScheme(const QUrl& url, bool plainTransportAllowed);

} // namespace zarvo::UpdateFeed
