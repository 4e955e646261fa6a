#include "TunnelServiceSettings.h"

#include "TunnelServiceProtocol.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace zarvo {

namespace {

constexpr qint64 maxConfigSize = 64 * 1024;

struct Setting
{
    const char* option; // command line option and, with "-" as "_", configuration key
    QString TunnelServiceSettings::*field;
    QString defaultValue;
};

std::array<Setting, 6> settingsTable()
{
    return { {
        { "socket", &TunnelServiceSettings::socketPath, QLatin1String(TunnelServiceProtocol::defaultSocketPath) },
        { "trusted-signer-key", &TunnelServiceSettings::trustedSignerKey, {} },
        { "user-data-root-base", &TunnelServiceSettings::userDataRootBase, {} },
        { "state-directory", &TunnelServiceSettings::stateDirectory, QStringLiteral("/var/lib/zarvo-tunnel") },
        { "runtime-directory", &TunnelServiceSettings::runtimeDirectory, QStringLiteral("/run/zarvo-tunnel") },
        { "openvpn", &TunnelServiceSettings::openvpnProgram, QStringLiteral("/usr/sbin/openvpn") },
    } };
}

std::expected<QJsonObject, QString> readConfig(const QString& path, bool required)
{
    QFile file(path);
    if (!file.exists() && !required)
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read the configuration ") + path);
    const QByteArray text = file.read(maxConfigSize + 1);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (text.size() > maxConfigSize || !document.isObject())
        return std::unexpected(QStringLiteral("the configuration is not one JSON object: ") + path);
    return document.object();
}

} // namespace

std::expected<TunnelServiceSettings, QString> TunnelServiceSettings::fromArguments(const QStringList& arguments)
{
    const auto table = settingsTable();
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Configuration file."),
        QStringLiteral("file"), QStringLiteral("/etc/zarvo-client/tunnel.json"));
    parser.addOption(configOption);
    for (const Setting& setting : table)
        parser.addOption(QCommandLineOption(QLatin1String(setting.option), QString(), QStringLiteral("value")));
    if (!parser.parse(arguments))
        return std::unexpected(parser.errorText());

    const auto config = readConfig(parser.value(configOption), parser.isSet(configOption));
    if (!config)
        return std::unexpected(config.error());

    TunnelServiceSettings settings;
    for (const Setting& setting : table) {
        const QString key = QString::fromLatin1(setting.option).replace(QLatin1Char('-'), QLatin1Char('_'));
        QString value = setting.defaultValue;
        if (config->contains(key))
            value = config->value(key).toString();
        if (parser.isSet(QLatin1String(setting.option)))
            value = parser.value(QLatin1String(setting.option));
        settings.*setting.field = value;
    }
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(QStringLiteral("no trusted signer key is configured (trusted_signer_key)"));
    return settings;
}

} // namespace zarvo
