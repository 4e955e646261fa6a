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

std::expected<ToolResult, HelperRegistrationError> runSystemctl(const QStringList& arguments)
{
    using Code = HelperRegistrationError::Code;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QLatin1String(systemctl), arguments);
    if (!process.waitForStarted())
        return std::unexpected(HelperRegistrationError { Code::notStarted, process.errorString() });
    if (!process.waitForFinished(toolTimeLimitMs)) {
        process.kill();
        process.waitForFinished();
        return std::unexpected(HelperRegistrationError { Code::timedOut, {} });
    }
    const QString output = QString::fromLocal8Bit(process.read(maxToolOutput)).trimmed();
    return ToolResult { process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output };
}

// "enable" or "disable" the unit, starting or stopping it with it.
std::expected<void, HelperRegistrationError> changeUnit(const QString& verb, const QString& unit)
{
    const auto result = runSystemctl({ verb, QStringLiteral("--now"), unit });
    if (!result)
        return std::unexpected(result.error());
    if (!result->succeeded)
        return std::unexpected(HelperRegistrationError { HelperRegistrationError::Code::failed, result->output });
    return {};
}

} // namespace

SystemdHelperRegistration::SystemdHelperRegistration(QString socketUnit)
    : m_socketUnit(std::move(socketUnit))
{
}

HelperRegistrationStatus SystemdHelperRegistration::status() const
{
    const auto result = runSystemctl({ QStringLiteral("is-enabled"), m_socketUnit });
    const QString state = result ? result->output.section(QLatin1Char('\n'), 0, 0) : QString();
    if (state == QLatin1String("enabled") || state == QLatin1String("enabled-runtime")
        || state == QLatin1String("static") || state == QLatin1String("indirect"))
        return HelperRegistrationStatus::Enabled;
    if (state == QLatin1String("disabled"))
        return geteuid() == 0 ? HelperRegistrationStatus::NotRegistered : HelperRegistrationStatus::RequiresApproval;
    return HelperRegistrationStatus::NotFound;
}

std::expected<void, HelperRegistrationError> SystemdHelperRegistration::registerService()
{
    return changeUnit(QStringLiteral("enable"), m_socketUnit);
}

std::expected<void, HelperRegistrationError> SystemdHelperRegistration::unregisterService()
{
    return changeUnit(QStringLiteral("disable"), m_socketUnit);
}

void SystemdHelperRegistration::openApprovalSettings()
{
    // The desktop's polkit agent asks the user for an administrator's consent.
    QProcess::startDetached(QStringLiteral("/usr/bin/pkexec"),
        { QLatin1String(systemctl), QStringLiteral("enable"), QStringLiteral("--now"), m_socketUnit });
}

} // namespace zarvo
