#include "ZarvoPlatform/HelperRegistration.h"

#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace zarvo {

namespace {

const char* const systemctl = "/usr/bin/systemctl";
constexpr int toolTimeLimitMs = 30000;
constexpr qint64 maxToolOutput = 64 * 1024;

struct ToolResult
{
    bool succeeded = false;
    QString output;
};

ToolResult runSystemctl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QLatin1String(systemctl), arguments);
    if (!process.waitForStarted())
        return { false, process.errorString() };
    if (!process.waitForFinished(toolTimeLimitMs)) {
        process.kill();
        process.waitForFinished();
        return { false, QStringLiteral("systemctl did not finish in time") };
    }
    const QString output = QString::fromLocal8Bit(process.read(maxToolOutput)).trimmed();
    return { process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output };
}

} // namespace

SystemdHelperRegistration::SystemdHelperRegistration(QString socketUnit)
    : m_socketUnit(std::move(socketUnit))
{
}

HelperRegistrationStatus SystemdHelperRegistration::status() const
{
    const ToolResult result = runSystemctl({ QStringLiteral("is-enabled"), m_socketUnit });
    const QString state = result.output.section(QLatin1Char('\n'), 0, 0);
    if (state == QLatin1String("enabled") || state == QLatin1String("enabled-runtime")
        || state == QLatin1String("static") || state == QLatin1String("indirect"))
        return HelperRegistrationStatus::Enabled;
    if (state == QLatin1String("disabled"))
        return geteuid() == 0 ? HelperRegistrationStatus::NotRegistered : HelperRegistrationStatus::RequiresApproval;
    return HelperRegistrationStatus::NotFound;
}

std::expected<void, QString> SystemdHelperRegistration::registerService()
{
    const ToolResult result = runSystemctl({ QStringLiteral("enable"), QStringLiteral("--now"), m_socketUnit });
    if (!result.succeeded)
        return std::unexpected(result.output);
    return {};
}

std::expected<void, QString> SystemdHelperRegistration::unregisterService()
{
    const ToolResult result = runSystemctl({ QStringLiteral("disable"), QStringLiteral("--now"), m_socketUnit });
    if (!result.succeeded)
        return std::unexpected(result.output);
    return {};
}

void SystemdHelperRegistration::openApprovalSettings()
{
    // The desktop's polkit agent asks the user for an administrator's consent.
    QProcess::startDetached(QStringLiteral("/usr/bin/pkexec"),
        { QLatin1String(systemctl), QStringLiteral("enable"), QStringLiteral("--now"), m_socketUnit });
}

} // namespace zarvo
