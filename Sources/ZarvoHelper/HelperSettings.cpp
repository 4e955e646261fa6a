#include "HelperSettings.h"

#include "HelperProtocol.h"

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
    QString HelperSettings::*field;
    QString defaultValue;
};

std::array<Setting, 7> settingsTable()
{
    const QString prefix = QStringLiteral(ZARVO_INSTALL_PREFIX);
    const QString unitName = QLatin1String(helperMachServiceName) + QStringLiteral(".service");
    return { {
        { "socket", &HelperSettings::socketPath, QLatin1String(defaultHelperSocketPath) },
        { "trusted-signer-key", &HelperSettings::trustedSignerKey, {} },
        { "user-data-root-base", &HelperSettings::userDataRootBase, {} },
        { "application-path", &HelperSettings::applicationPath, prefix + QStringLiteral("/bin/ZarvoClient") },
        { "job-definition", &HelperSettings::jobDefinition,
            prefix + QStringLiteral("/lib/systemd/system/") + unitName },
        { "agent-folder", &HelperSettings::agentFolder, QStringLiteral("/var/ossec") },
        { "agent-unit-file", &HelperSettings::agentUnitFile,
            QStringLiteral("/lib/systemd/system/wazuh-agent.service") },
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

std::expected<HelperSettings, QString> HelperSettings::fromArguments(const QStringList& arguments)
{
    const auto table = settingsTable();
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Configuration file."),
        QStringLiteral("file"), QStringLiteral(ZARVO_HELPER_CONFIG));
    parser.addOption(configOption);
    for (const Setting& setting : table)
        parser.addOption(QCommandLineOption(QLatin1String(setting.option), QString(), QStringLiteral("value")));
    if (!parser.parse(arguments))
        return std::unexpected(parser.errorText());

    const auto config = readConfig(parser.value(configOption), parser.isSet(configOption));
    if (!config)
        return std::unexpected(config.error());

    HelperSettings settings;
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
