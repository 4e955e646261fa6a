#pragma once

#include "ZarvoClient/Core/OpenVPNCapabilityReport.h"
#include "ZarvoClient/Core/Uninstall.h"
#include "ZarvoClient/Core/UpdateManifest.h"
#include "ZarvoClient/Core/UpdateStatus.h"

#include <QObject>

#include <functional>
#include <optional>

namespace zarvo {

// The updater as the About card sees it. GUI thread.
class UpdateSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual UpdateStatus status() const = 0;
    // The manifest of the update on offer, if any.
    virtual std::optional<UpdateManifest> latest() const = 0;
    // Both return at once; the outcome arrives as status changes.
    virtual void checkForUpdates() = 0;
    virtual void install(const UpdateManifest& manifest) = 0;

signals:
    void changed();
};

// What the About card reads and starts elsewhere in the client. GUI thread.
struct AboutCardServices
{
    UpdateSource& updates;
    std::function<bool()> postQuantumAvailable;
    // Where the post-quantum library was looked for and what went wrong.
    std::function<QString()> postQuantumDiagnostics;
    // Both unknown while they are still being asked; `updates` tells when an answer came.
    std::function<std::optional<OpenVPNCapability::Report>()> tunnelEngine;
    std::function<std::optional<bool>()> signatureScanning;
    // Shows the data folder in the file manager; `done` tells whether anything opened.
    std::function<void(std::function<void(bool opened)> done)> revealDataFolder;
    UninstallActions uninstall;
};

} // namespace zarvo
