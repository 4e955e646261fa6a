#include "ZarvoHelper/Core/WazuhControl.h"

#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/WazuhFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace zarvo::WazuhControl {

namespace {

using namespace std::chrono_literals;

QString cleaned(QString text, qsizetype limit)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed().left(limit);
}

Shell::ToolStatus systemctl(const HelperSettings& settings, const QStringList& arguments)
{
    return Shell::runForStatus(settings.systemctl, arguments, settings.seconds(45));
}

bool hasOnly(const QString& text, qsizetype maxLength, QLatin1StringView allowed)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const QChar character : text) {
        if (!allowed.contains(character))
            return false;
    }
    return true;
}

} // namespace

QString firstTagValue(const QString& name, const QString& text)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype valueStart = start + open.size();
    const qsizetype end = text.indexOf(QStringLiteral("</") + name + QLatin1Char('>'), valueStart);
    if (end < 0)
        return {};
    return text.mid(valueStart, end - valueStart).trimmed();
}

bool isRunning(const HelperSettings& settings)
{
    const WazuhFiles files(settings);
    if (!files.isInstalled())
        return false;
    return Shell::runForStatus(files.control(), { QStringLiteral("status") }, settings.seconds(30))
        .out.contains(QLatin1String("wazuh-agentd is running"));
}

QString statusJSON(const HelperSettings& settings)
{
    const WazuhFiles files(settings);
    QJsonObject status { { "installed", false }, { "running", false }, { "registered", false }, { "manager", "" },
        { "agent_id", "" }, { "agent_name", "" }, { "version", "" } };
    if (files.isInstalled()) {
        status.insert("installed", true);
        status.insert("running", isRunning(settings));
        status.insert("manager", firstTagValue(QStringLiteral("address"), files.readText(files.config())));
        if (const auto agent = registeredAgent(files.readText(files.clientKeys()))) {
            status.insert("registered", true);
            status.insert("agent_id", agent->id);
            status.insert("agent_name", agent->name);
        }
        QString version = versionOf(files.readText(files.versionFile()));
        if (version.isEmpty())
            version = Shell::runForStatus(
                files.control(), { QStringLiteral("info"), QStringLiteral("-v") }, settings.seconds(15))
                          .out.trimmed();
        status.insert("version", version);
    }
    return QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact));
}

void writeToHelperLog(const QString&, const QString& line)
{
    HelperLog::write(line);
}

bool ensureKeepAlive(const HelperSettings& settings, const LineSink& log)
{
    const WazuhFiles files(settings);
    const QString dropIn = settings.agentUnitFile + QStringLiteral(".d/zarvo-restart.conf");
    QString unitText = files.readText(settings.agentUnitFile);
    const QString dropInFolder = settings.agentUnitFile + QStringLiteral(".d");
    for (const QFileInfo& other : QDir(dropInFolder).entryInfoList({ QStringLiteral("*.conf") }, QDir::Files))
        unitText += QLatin1Char('\n') + files.readText(other.filePath());
    for (const QString& line : unitText.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("Restart=")))
            return false;
    }
    if (!QDir().mkpath(dropInFolder) || !files.writeNew(dropIn, "[Service]\nRestart=always\n", 0644)) {
        log(QStringLiteral("wazuh: could not write the restart drop-in"),
            QStringLiteral("wazuh: could not write ") + dropIn);
        return false;
    }
    systemctl(settings, { QStringLiteral("daemon-reload") });
    log(QStringLiteral("wazuh: added Restart=always"),
        QStringLiteral("wazuh: added Restart=always to ") + QLatin1String(unitName)
            + QStringLiteral("; the service manager now supervises the agent"));
    return true;
}

Shell::ToolStatus service(const HelperSettings& settings, const QString& action, const LineSink& log)
{
    if (action != QLatin1String("start") && action != QLatin1String("stop") && action != QLatin1String("restart"))
        return { 22, {}, QStringLiteral("invalid_action") };
    const WazuhFiles files(settings);
    if (!files.isInstalled())
        return { 2, {}, QStringLiteral("wazuh_not_installed") };
    const bool hasUnit = QFileInfo::exists(settings.agentUnitFile);
    const QString unit = QLatin1String(unitName);
    if (action == QLatin1String("stop")) {
        if (hasUnit) {
            const auto stopped = systemctl(settings, { QStringLiteral("stop"), unit });
            if (stopped.succeeded())
                return stopped;
        }
        return Shell::runForStatus(files.control(), { QStringLiteral("stop") }, settings.seconds(60));
    }
    if (!hasUnit)
        return Shell::runForStatus(files.control(), { QStringLiteral("start") }, settings.seconds(90));
    ensureKeepAlive(settings, log);
    const auto restarted = systemctl(settings, { QStringLiteral("restart"), unit });
    if (restarted.succeeded())
        return restarted;
    const auto started = systemctl(settings, { QStringLiteral("start"), unit });
    if (started.succeeded())
        return started;
    const QString refusal = QStringLiteral("launchd_refused bootstrap=") + QString::number(started.status)
        + QLatin1Char(':') + cleaned(started.err, 120) + QStringLiteral(" kickstart=")
        + QString::number(restarted.status) + QLatin1Char(':') + cleaned(restarted.err, 120);
    log(QStringLiteral("wazuh: the service manager refused the agent's start"),
        QStringLiteral("wazuh: ") + refusal + QStringLiteral(" — starting unsupervised via wazuh-control"));
    const auto fallback = Shell::runForStatus(files.control(), { QStringLiteral("start") }, settings.seconds(90));
    if (!fallback.succeeded())
        return fallback;
    return { 0, fallback.out, refusal };
}

Result serviceResult(const HelperSettings& settings, const QString& action, const LineSink& log)
{
    const auto outcome = service(settings, action, log);
    if (outcome.succeeded())
        return { true, action };
    return { false, outcome.err.isEmpty() ? QStringLiteral("service_failed") : outcome.err.left(200) };
}

bool isValidAgentName(const QString& text)
{
    return hasOnly(text, 128, QLatin1StringView("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"));
}

bool isValidImportKey(const QString& text)
{
    return hasOnly(text, 8192, QLatin1StringView("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/="));
}

std::optional<AgentKey> agentKeyFields(const QString& line)
{
    // The id and name go to the helper's log and are looked for in client.keys: printable words only.
    if (std::any_of(
            line.begin(), line.end(), [](QChar c) { return c.category() == QChar::Other_Control && !c.isSpace(); }))
        return std::nullopt;
    const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 4 || fields[3].size() < 32)
        return std::nullopt;
    for (const QChar character : fields[0]) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    return AgentKey { fields[0], fields[1] };
}

std::optional<ImportedKey> importedKey(const QString& key)
{
    if (isValidImportKey(key)) {
        const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoded ? decoder.decode(*decoded) : QString();
        if (decoded && !decoder.hasError()) {
            if (const auto identity = agentKeyFields(line))
                return ImportedKey { *identity, key };
        }
    }
    if (const auto identity = agentKeyFields(key))
        return ImportedKey { *identity, QString::fromLatin1(key.toUtf8().toBase64()) };
    return std::nullopt;
}

std::optional<AgentKey> registeredAgent(const QString& clientKeys)
{
    const QStringList lines = clientKeys.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList fields
        = lines.isEmpty() ? QStringList() : lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2)
        return std::nullopt;
    return AgentKey { fields[0], fields[1] };
}

QString versionOf(const QString& versionFile)
{
    return QJsonDocument::fromJson(versionFile.toUtf8()).object().value(QLatin1String("version")).toString();
}

} // namespace zarvo::WazuhControl
