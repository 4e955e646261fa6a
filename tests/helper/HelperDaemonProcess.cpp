#include "HelperDaemonProcess.h"

#include "FixtureProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <unistd.h>

namespace zarvo::test {

namespace {

constexpr int startLimitMs = waitCeilingMs;

void makeReachable(const QString& path)
{
    QFile::setPermissions(path,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

} // namespace

HelperDaemonProcess::HelperDaemonProcess()
    : m_folder(QDir::tempPath() + QStringLiteral("/zarvo-helper-XXXXXX"))
    , m_program(binDirectory() + QStringLiteral("/zarvo-helper"))
{
    killWithTestProcess(m_process);
    makeReachable(m_folder.path());
    QDir(m_folder.path()).mkpath(QStringLiteral("roots/0"));
    QDir(m_folder.path()).mkpath(QStringLiteral("roots/65534"));
    // Each user's data root is that user's own folder.
    (void)::chown(QFile::encodeName(dataRoot(65534)).constData(), 65534, 65534);
    makeReachable(m_folder.path() + QStringLiteral("/roots"));
    QFile application(m_folder.path() + QStringLiteral("/ZarvoClient"));
    application.open(QIODevice::WriteOnly);
    QDir(m_folder.path()).mkpath(QStringLiteral("tools"));
    for (const char* tool : { "systemd-run", "systemctl" })
        QFile::copy(QStringLiteral(ZARVO_TEST_SYSTEM_TOOLS "/") + QLatin1String(tool), toolPath(QLatin1String(tool)));
}

QString HelperDaemonProcess::toolPath(const QString& name) const
{
    return m_folder.path() + QStringLiteral("/tools/") + name;
}

QStringList HelperDaemonProcess::toolCalls(const QString& name) const
{
    QFile calls(toolPath(name) + QStringLiteral(".calls"));
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

HelperDaemonProcess::~HelperDaemonProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString HelperDaemonProcess::dataRoot(uint uid) const
{
    return m_folder.path() + QStringLiteral("/roots/") + QString::number(uid);
}

bool HelperDaemonProcess::addDataRoot(uint uid, uint gid) const
{
    return QDir().mkpath(dataRoot(uid)) && ::chown(QFile::encodeName(dataRoot(uid)).constData(), uid, gid) == 0;
}

bool HelperDaemonProcess::installAgentStandIn(bool withUnit) const
{
    const QString from = QStringLiteral(ZARVO_TEST_AGENT_FIXTURE);
    QDirIterator entries(from, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString source = entries.next();
        const QString target = agentFolder() + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    if (!withUnit)
        return true;
    QDir().mkpath(QFileInfo(agentUnitFile()).path());
    QFile unit(agentUnitFile());
    return unit.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && unit.write("[Unit]\nDescription=agent\n[Service]\nExecStart=/bin/true\n") > 0;
}

QStringList HelperDaemonProcess::arguments(const QStringList& extraArguments) const
{
    // The usual settings come from a configuration file; options given on the command line win.
    const QString folder = m_folder.path();
    const QJsonObject settings {
        { "socket", socketPath() },
        { "trusted_signer_key", buildTrustedSignerKey() },
        { "user_data_root_base", folder + QStringLiteral("/roots") },
        { "application_path", folder + QStringLiteral("/ZarvoClient") },
        { "job_definition", folder + QStringLiteral("/units/com.tessarivane.vpn.helper.service") },
        { "agent_folder", folder + QStringLiteral("/ossec") },
        { "agent_unit_file", folder + QStringLiteral("/units/wazuh-agent.service") },
        { "state_folder", stateFolder() },
        { "tunnel_runtime_folder", folder + QStringLiteral("/tunnel-run") },
        { "second_length_ms", QStringLiteral("100") },
        { "systemd_run", toolPath(QStringLiteral("systemd-run")) },
        { "systemctl", toolPath(QStringLiteral("systemctl")) },
        { "agent_marker", agentMarker() },
        { "user_log_folder", userLogFolder() },
    };
    const QString config = folder + QStringLiteral("/helper.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(settings).toJson());
    return QStringList { QStringLiteral("--config"), config } + extraArguments;
}

bool HelperDaemonProcess::start(const QStringList& extraArguments)
{
    m_process.start(m_program, arguments(extraArguments));
    if (!m_process.waitForStarted())
        return false;
    return waitUntil([this] { return QFileInfo(socketPath()).exists() || m_process.state() == QProcess::NotRunning; },
               std::chrono::milliseconds(startLimitMs))
        && m_process.state() == QProcess::Running;
}

bool HelperDaemonProcess::startSocketActivated()
{
    m_process.start(QStringLiteral("/usr/bin/systemd-socket-activate"),
        QStringList { QStringLiteral("--listen=") + socketPath(), m_program } + arguments({}));
    if (!m_process.waitForStarted())
        return false;
    return waitUntil([this] { return QFileInfo(socketPath()).exists() || m_process.state() == QProcess::NotRunning; },
               std::chrono::milliseconds(startLimitMs))
        && m_process.state() == QProcess::Running;
}

bool HelperDaemonProcess::runToExit(const QStringList& extraArguments, int& exitCode)
{
    m_process.start(m_program, arguments(extraArguments));
    if (!m_process.waitForFinished(startLimitMs))
        return false;
    exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    return true;
}

QString HelperDaemonProcess::standardError()
{
    m_standardError += m_process.readAllStandardError();
    return QString::fromUtf8(m_standardError);
}

QJsonObject runHelperClient(const QString& program, const QStringList& arguments, uint asUid)
{
    QProcess process;
    if (asUid == 0) {
        process.start(program, arguments);
    } else {
        const QString id = QString::number(asUid);
        process.start(QStringLiteral("/usr/bin/setpriv"),
            QStringList { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                QStringLiteral("--clear-groups"), program }
                + arguments);
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return { { "runError", "the client did not finish" } };
    }
    const QByteArray output = process.readAllStandardOutput();
    const QJsonDocument document = QJsonDocument::fromJson(output.trimmed());
    if (!document.isObject())
        return { { "runError", QString::fromUtf8(output + process.readAllStandardError()) } };
    return document.object();
}

QString signedTestClient()
{
    return binDirectory() + QStringLiteral("/helper_test_client");
}

QString copyTestClient(const QString& folder, const QString& name, bool withSignature)
{
    const QString copy = folder + QLatin1Char('/') + name;
    QFile::copy(signedTestClient(), copy);
    makeReachable(copy);
    if (withSignature) {
        QFile::copy(signedTestClient() + QStringLiteral(".sig"), copy + QStringLiteral(".sig"));
        makeReachable(copy + QStringLiteral(".sig"));
    }
    return copy;
}

bool runTestTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool buildTestPackage(const QString& path, const QString& name, const QByteArray& marker, const QByteArray& version,
    const QByteArray& program, const QByteArray& settings)
{
    const QString tree = path + QStringLiteral(".tree");
    QDir(tree).removeRecursively();
    if (!QDir().mkpath(tree + QStringLiteral("/DEBIAN"))
        || !QDir().mkpath(tree + QStringLiteral("/usr/share/zarvo-client")))
        return false;
    QFile control(tree + QStringLiteral("/DEBIAN/control"));
    QFile content(tree + QStringLiteral("/usr/share/zarvo-client/marker"));
    if (!control.open(QIODevice::WriteOnly) || !content.open(QIODevice::WriteOnly))
        return false;
    control.write("Package: " + name.toUtf8() + "\nVersion: " + version
        + "\nArchitecture: all\nMaintainer: Zarvo <dev@zarvo.test>\nDescription: test\n");
    content.write(marker);
    control.close();
    content.close();
    if (!program.isEmpty()) {
        QFile client(tree + QStringLiteral("/usr/bin/ZarvoClient"));
        if (!QDir().mkpath(tree + QStringLiteral("/usr/bin")) || !client.open(QIODevice::WriteOnly)
            || client.write(program) != program.size()
            || !client.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            return false;
    }
    if (!settings.isEmpty()) {
        QFile conffiles(tree + QStringLiteral("/DEBIAN/conffiles"));
        QFile conf(tree + QStringLiteral("/etc/zarvo-client/client.conf"));
        if (!QDir().mkpath(tree + QStringLiteral("/etc/zarvo-client")) || !conffiles.open(QIODevice::WriteOnly)
            || conffiles.write("/etc/zarvo-client/client.conf\n") < 0 || !conf.open(QIODevice::WriteOnly)
            || conf.write(settings) != settings.size())
            return false;
    }
    const bool built = runTestTool(QStringLiteral("/usr/bin/dpkg-deb"), { QStringLiteral("--build"), tree, path });
    QDir(tree).removeRecursively();
    return built;
}

QString buildSigningKey()
{
    return QStringLiteral(ZARVO_TEST_SIGNING_KEY);
}

QString buildTrustedSignerKey()
{
    return QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY);
}

} // namespace zarvo::test
