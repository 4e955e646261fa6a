#include "ZarvoHelper/Core/SelfRemoval.h"

#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/NetworkReset.h"
#include "ZarvoHelper/Core/UpdatePackage.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QFileInfo>

#include <cstdlib>

namespace zarvo::SelfRemoval {

QStringList prepare(const HelperSettings& settings)
{
    HelperLog::write(QStringLiteral("helper: uninstall requested"));
    QStringList problems;
    if (!QFileInfo(settings.systemdRun).isExecutable())
        problems.append(
            QStringLiteral("could not remove the application package; it may need removing by an administrator"));
    if (problems.isEmpty())
        HelperLog::write(QStringLiteral("helper: uninstall complete"));
    else
        HelperLog::write(
            QStringLiteral("helper: uninstall finished with problems: ") + problems.join(QStringLiteral("; ")));
    return problems;
}

void tearDown(const HelperSettings& settings, OpenVPNSupervisor& supervisor)
{
    HelperLog::write(QStringLiteral("helper: legacy supervisor teardown"));
    (void)NetworkReset::run(settings, supervisor, std::nullopt);
    // Without --wait: the removal stops this very helper, so nothing here may wait for it. The drive's package
    // depends on the client's, and dpkg removes neither while the one is asked alone; one not installed is
    // passed over.
    HelperLog::runTool(settings.systemdRun,
        QStringList { QStringLiteral("--collect"), QStringLiteral("--quiet"), QStringLiteral("--"), settings.dpkg }
            + UpdatePackage::dpkgRootArguments(settings)
            + QStringList { QStringLiteral("--remove"), settings.drivePackage, settings.productPackage });
    HelperLog::write(QStringLiteral("helper: booting out and exiting"));
    const QString name = QLatin1String(helperMachServiceName);
    // Without --no-block the stop would wait for this very process to end.
    HelperLog::runTool(settings.systemctl,
        { QStringLiteral("--no-block"), QStringLiteral("stop"), name + QStringLiteral(".socket"),
            name + QStringLiteral(".service") });
    std::_Exit(0);
}

void watchdog()
{
    HelperLog::write(QStringLiteral("helper: teardown did not finish within 15s; exiting anyway"));
    std::_Exit(0);
}

} // namespace zarvo::SelfRemoval
