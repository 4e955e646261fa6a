#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// The seam between the drive window and its web engine, which lives in a module of its own
// (libzarvo-drive-web.so) loaded on the first open: a program that never opens the drive never maps the web
// engine nor makes the OpenGL context it shares.
namespace zarvo::DriveWebFrame {

struct Hooks
{
    // The drive's first page; navigation stays on its origin.
    QUrl address;
    // Addresses off the drive's origin.
    std::function<void(const QUrl&)> elsewhere;
    // Where a download goes, from a suggested path; none cancels it.
    std::function<std::optional<QString>(QWidget* parent, const QString& suggested)> chooseFile;
    // The page's renderer ended abnormally.
    std::function<void()> crashed;
};

// The module's one entry: a hidden window ("companyDriveWindow", deleted on close) loading `hooks.address`.
using Make = QWidget* (*)(const Hooks& hooks);
inline constexpr char makeSymbol[] = "zarvoMakeDriveWebFrame";
// Below the product's library folder, in a folder of its own: nothing in it is for the loader's cache, so the
// drive's package has nothing to refresh it for on install or removal.
inline constexpr char modulePath[] = "drive/libzarvo-drive-web.so";
// The version the module was built with, as a C string. The module comes in a package of its own, which an update
// of the client leaves as it was: a client loads only its own version's module, whose Hooks it knows.
inline constexpr char versionSymbol[] = "zarvoDriveWebVersion";

inline int defaultPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Same scheme, host and port (the scheme's default when none is written).
inline bool sameOrigin(const QUrl& left, const QUrl& right)
{
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0
        && left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && defaultPort(left) == defaultPort(right);
}

} // namespace zarvo::DriveWebFrame
