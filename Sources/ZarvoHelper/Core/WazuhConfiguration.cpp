// The agent's manager address, its identity and its enrolment.

#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/WazuhControl.h"
#include "ZarvoHelper/Core/WazuhFiles.h"
#include "ZarvoHelperProtocol/ManagerAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace zarvo::WazuhControl {

namespace {

using namespace std::chrono_literals;

QStringList keyLines(const WazuhFiles& files, bool* ok)
{
    return files.readText(files.clientKeys(), ok).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isIdentity(const QString& line, const AgentKey& key)
{
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() >= 2 && fields[0] == key.id && fields[1] == key.name;
}

bool clientKeysContain(const WazuhFiles& files, const AgentKey& key)
{
    bool ok = false;
    const QStringList lines = keyLines(files, &ok);
    return ok
        && std::any_of(lines.cbegin(), lines.cend(), [&key](const QString& line) { return isIdentity(line, key); });
}

void pruneClientKeys(const WazuhFiles& files, const AgentKey& key)
{
    bool ok = false;
    const QStringList lines = keyLines(files, &ok);
    QStringList kept;
    for (const QString& line : lines) {
        if (isIdentity(line, key))
            kept.append(line);
    }
    if (!ok || kept.size() != 1 || lines.size() <= 1)
        return;
    HelperLog::write(QStringLiteral("wazuh: dropping ") + QString::number(lines.size() - 1)
        + QStringLiteral(" stale identity/identities from client.keys"));
    files.replaceKeepingOwner(files.clientKeys(), kept.first().toUtf8() + '\n');
}

QString withAddress(const QString& text, const QString& address)
{
    const QString open = QStringLiteral("<address>");
    const QString close = QStringLiteral("</address>");
    QString result;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, position);
        const qsizetype end = start < 0 ? -1 : text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        result += text.mid(position, start + open.size() - position) + address;
        position = end;
    }
    return result + text.mid(position);
}

} // namespace

Result setManager(const HelperSettings& settings, const QString& argument)
{
    const QString address = argument.trimmed();
    if (!isValidManagerAddress(address))
        return { false, QStringLiteral("invalid_address") };
    const WazuhFiles files(settings);
    if (!QFileInfo::exists(files.config()))
        return { false, QStringLiteral("wazuh_not_installed") };
    bool readable = false;
    const QString text = files.readText(files.config(), &readable);
    if (!readable)
        return { false, QStringLiteral("config_unreadable") };
    QString changed;
    if (text.contains(QLatin1String("<address>")))
        changed = withAddress(text, address);
    else if (const qsizetype server = text.indexOf(QLatin1String("<server>")); server >= 0)
        changed = QString(text).replace(server, qstrlen("<server>"),
            QStringLiteral("<server>\n      <address>") + address + QStringLiteral("</address>"));
    else
        return { false, QStringLiteral("no_server_block") };
    if (changed == text) {
        if (!isRunning(settings))
            service(settings, QStringLiteral("start"));
        return { true, QStringLiteral("unchanged") };
    }
    // The first change keeps the configuration as the agent's package left it.
    if (!QFileInfo::exists(files.configBackup()))
        files.writeNew(files.configBackup(), text.toUtf8(), 0600);
    if (!files.replaceKeepingOwner(files.config(), changed.toUtf8()))
        return { false, QStringLiteral("config_unwritable") };
    const bool restarted = service(settings, QStringLiteral("restart")).succeeded();
    HelperLog::write(QStringLiteral("wazuh: manager set to ") + address + QStringLiteral(" (restarted=")
        + (restarted ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
    return { true, restarted ? QStringLiteral("restarted") : QStringLiteral("not_restarted") };
}

Result importKey(const HelperSettings& settings, const QString& argument)
{
    const QString key = argument.trimmed();
    if (key.isEmpty() || key.size() > 8192)
        return { false, QStringLiteral("invalid_key") };
    const std::optional<ImportedKey> imported = importedKey(key);
    if (!imported)
        return { false, QStringLiteral("invalid_key") };
    const AgentKey& identity = imported->identity;
    const WazuhFiles files(settings);
    if (!QFileInfo(files.manageAgents()).isExecutable())
        return { false, QStringLiteral("wazuh_not_installed") };
    // The key goes in on standard input, as the tool's import dialogue reads it, never on a command line.
    const auto outcome = Shell::runForStatus(files.manageAgents(), {}, settings.seconds(60),
        QByteArray("I\n") + imported->encoded.toLatin1() + "\ny\nQ\n",
        { { QStringLiteral("OSSEC_ACTION_CONFIRMED"), QStringLiteral("y") } });
    if (outcome.succeeded() && clientKeysContain(files, identity)) {
        pruneClientKeys(files, identity);
        HelperLog::write(QStringLiteral("wazuh: registered as agent ") + identity.id + QStringLiteral(" (")
            + identity.name + QLatin1Char(')'));
        return { true, QStringLiteral("imported") };
    }
    HelperLog::write(QStringLiteral("wazuh: key import failed: ") + (outcome.out + outcome.err).left(300));
    return { false, QStringLiteral("import_failed") };
}

Result enroll(const HelperSettings& settings, const QString& managerArgument, const QString& nameArgument,
    const QString& password)
{
    const QString manager = managerArgument.trimmed();
    const QString name = nameArgument.trimmed();
    if (!isValidManagerAddress(manager))
        return { false, QStringLiteral("invalid_manager") };
    if (!name.isEmpty() && !isValidAgentName(name))
        return { false, QStringLiteral("invalid_agent_name") };
    const WazuhFiles files(settings);
    if (!QFileInfo(files.agentAuth()).isExecutable())
        return { false, QStringLiteral("agent_auth_missing") };
    QStringList arguments { QStringLiteral("-m"), manager };
    if (!name.isEmpty())
        arguments << QStringLiteral("-A") << name;
    // The tool reads the enrolment password from its password file when none is given on the command line;
    // a file the administrator left there is put back afterwards.
    const bool withPassword = !password.isEmpty();
    bool hadPasswordFile = false;
    const QString previousPassword = files.readText(files.authPassword(), &hadPasswordFile);
    if (withPassword) {
        QFile::remove(files.authPassword());
        if (!files.writeNew(files.authPassword(), password.toUtf8() + '\n', 0600))
            return { false, QStringLiteral("enroll_failed") };
    }
    const auto outcome = Shell::runForStatus(files.agentAuth(), arguments, settings.seconds(90));
    if (withPassword) {
        QFile::remove(files.authPassword());
        if (hadPasswordFile)
            files.writeNew(files.authPassword(), previousPassword.toUtf8(), 0600);
    }
    if (!outcome.succeeded() || QFileInfo(files.clientKeys()).size() <= 0)
        return { false, QStringLiteral("enroll_failed") };
    service(settings, QStringLiteral("restart"));
    return { true, QStringLiteral("enrolled") };
}

} // namespace zarvo::WazuhControl
