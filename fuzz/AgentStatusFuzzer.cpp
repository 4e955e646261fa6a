#include "FuzzSupport.h"
#include "ZarvoHelper/Core/WazuhControl.h"
#include "ZarvoHelper/Core/WazuhFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdlib>

namespace {

using zarvo::fuzz::require;

// An agent folder of the fuzz root's own whose control tool prints what the input says.
const zarvo::HelperSettings& settings()
{
    static const zarvo::HelperSettings made = [] {
        zarvo::HelperSettings settings;
        settings.agentFolder = zarvo::fuzz::processRoot() + QStringLiteral("/agent");
        const QString tool = settings.agentFolder + QStringLiteral("/bin/wazuh-control");
        QFile script(tool);
        if (!QDir().mkpath(settings.agentFolder + QStringLiteral("/bin"))
            || !QDir().mkpath(settings.agentFolder + QStringLiteral("/etc")) || !script.open(QIODevice::WriteOnly)
            || script.write("#!/bin/sh\nexec cat \"$(dirname \"$0\")/../tool-output\"\n") < 0
            || !script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            std::abort();
        return settings;
    }();
    return made;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
        "an agent file is written");
}

// A word of a client.keys line: the agent's tools part its fields at spaces, its lines at line feeds.
bool isOneWord(const QString& text)
{
    return !text.isEmpty() && !text.contains(u' ') && !text.contains(u'\n');
}

} // namespace

// The endpoint agent's status as the root helper answers it: its configuration, registration and version files,
// which anyone with the agent's group may write, and what its control tool prints. The first three bytes split
// the rest into the four.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray rest = zarvo::fuzz::bytes(data + 3, size - 3);
    qsizetype at = 0;
    QByteArray parts[4];
    for (int part = 0; part < 3; ++part) {
        const qsizetype length = std::min<qsizetype>(data[part] * 2, rest.size() - at);
        parts[part] = rest.mid(at, length);
        at += length;
    }
    parts[3] = rest.mid(at);
    const zarvo::WazuhFiles files(settings());
    write(files.config(), parts[0]);
    write(files.clientKeys(), parts[1]);
    write(files.versionFile(), parts[2]);
    write(settings().agentFolder + QStringLiteral("/tool-output"), parts[3]);

    const QByteArray answer = zarvo::WazuhControl::statusJSON(settings()).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    require(document.isObject(), "the status is one JSON object");
    const QJsonObject status = document.object();
    require(status.keys()
            == QStringList { "agent_id", "agent_name", "installed", "manager", "registered", "running", "version" },
        "the status has its seven fields and no other");
    for (const char* flag : { "installed", "registered", "running" })
        require(status.value(QLatin1String(flag)).isBool(), "a flag is true or false");
    for (const char* text : { "agent_id", "agent_name", "manager", "version" })
        require(status.value(QLatin1String(text)).isString(), "a field is text");
    require(status.value("installed").toBool(), "an agent with its control tool is installed");
    require(status.value("running").toBool() == parts[3].contains("wazuh-agentd is running"),
        "the agent runs when its tool says so");
    const QString id = status.value("agent_id").toString();
    require(status.value("registered").toBool() == !id.isEmpty(), "a registered agent has an id");
    if (!id.isEmpty())
        require(isOneWord(id) && isOneWord(status.value("agent_name").toString()),
            "a registration names the agent by two words");
    // The manager is the text of the configuration's first address, whatever else the file holds.
    const QString config = QString::fromUtf8(parts[0]);
    if (QString::fromUtf8(config.toUtf8()) == config && config.toUtf8() == parts[0]) {
        static const QRegularExpression address(
            QStringLiteral("<address>(.*?)</address>"), QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch first = address.match(config);
        require(status.value("manager").toString() == (first.hasMatch() ? first.captured(1).trimmed() : QString()),
            "the manager is the configuration's first address");
    }
    return 0;
}
