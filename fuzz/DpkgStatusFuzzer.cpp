#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Update/InstalledVersionWatch.h"
#include "ZarvoHelper/Core/UpdatePackage.h"

namespace {

using zarvo::fuzz::require;
using zarvo::UpdatePackage::installedVersionFromStatus;

} // namespace

// What `dpkg --status` prints about the product package, as the root helper reads the installed version from it
// before an update, and dpkg's status file, as the client reads it after one. The package's description is text
// of the package's maker: as dpkg writes it, each of its lines starts with a blank, and none of them may stand
// in for a field.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(zarvo::fuzz::bytes(data, size));
    if (const auto version = installedVersionFromStatus(text))
        require(!version->isEmpty() && !version->contains(u'\n') && *version == version->trimmed(),
            "a version is one trimmed line");

    QString described = QStringLiteral("Package: zarvo-client\nStatus: install ok installed\nPriority: optional\n"
                                       "Version: 3.0.0\nDescription: the client\n");
    for (const QString& line : text.split(u'\n'))
        described += u' ' + line + u'\n';
    require(installedVersionFromStatus(described) == QStringLiteral("3.0.0"),
        "a description cannot change the installed version");
    const QString removed = QString(described).replace(
        QStringLiteral("Status: install ok installed"), QStringLiteral("Status: deinstall ok config-files"));
    require(!installedVersionFromStatus(removed), "a description cannot make a removed package installed");

    using zarvo::InstalledVersionWatch;
    const QString package = QStringLiteral("zarvo-client");
    (void)InstalledVersionWatch::installedVersion(text.toUtf8(), package);
    const QByteArray database = "Package: other\nStatus: install ok installed\nVersion: 1.0\n\n" + described.toUtf8()
        + "\nPackage: zarvo-client-drive\nStatus: install ok installed\nVersion: 9.9.9\n";
    require(InstalledVersionWatch::installedVersion(database, package) == QStringLiteral("3.0.0"),
        "in the status file, a description cannot change the installed version");
    require(!InstalledVersionWatch::installedVersion(removed.toUtf8(), package),
        "in the status file, a description cannot make a removed package installed");
    return 0;
}
