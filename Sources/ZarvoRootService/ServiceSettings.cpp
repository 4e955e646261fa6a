#include "ZarvoRootService/ServiceSettings.h"

#include "ZarvoFoundation/Files.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {

constexpr qint64 maxConfigSize = 64 * 1024;

std::expected<QJsonObject, ServiceSettingsError> readConfig(const QString& path, bool required)
{
    const auto text = Files::readBytes(path, maxConfigSize);
    if (!text && text.error().code == Files::ReadError::Code::missing && !required)
        return QJsonObject();
    if (!text && text.error().code != Files::ReadError::Code::tooLarge)
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::configUnreadable, path });
    const QJsonDocument document = QJsonDocument::fromJson(text.value_or(QByteArray()));
    if (!text || !document.isObject())
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::configNotObject, path });
    return document.object();
}

} // namespace

QString ServiceSettingsError::description() const
{
    switch (code) {
    case Code::invalidCommandLine:
        return detail;
    case Code::configUnreadable:
        return QStringLiteral("cannot read the configuration ") + detail;
    case Code::configNotObject:
        return QStringLiteral("the configuration is not one JSON object: ") + detail;
    case Code::noTrustedSignerKey:
        return QStringLiteral("no trusted signer key is configured (trusted_signer_key)");
    case Code::invalidSecondLength:
        return QStringLiteral("second_length_ms is not a positive number");
    case Code::invalidLivenessCheck:
        return QStringLiteral("liveness_check_ms is not a positive number");
    }
    return {};
}

std::expected<QStringList, ServiceSettingsError> readServiceSettings(
    const QStringList& arguments, const QString& defaultConfigPath, const std::vector<ServiceSettingOption>& options)
{
    QCommandLineParser parser;
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Configuration file."), QStringLiteral("file"), defaultConfigPath);
    parser.addOption(configOption);
    for (const ServiceSettingOption& option : options)
        parser.addOption(QCommandLineOption(QLatin1String(option.option), QString(), QStringLiteral("value")));
    if (!parser.parse(arguments))
        return std::unexpected(
            ServiceSettingsError { ServiceSettingsError::Code::invalidCommandLine, parser.errorText() });

    const auto config = readConfig(parser.value(configOption), parser.isSet(configOption));
    if (!config)
        return std::unexpected(config.error());

    QStringList values;
    for (const ServiceSettingOption& option : options) {
        const QString name = QLatin1String(option.option);
        const QString key = QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
        QString value = option.defaultValue;
        if (config->contains(key))
            value = config->value(key).toString();
        if (parser.isSet(name))
            value = parser.value(name);
        values.append(value);
    }
    return values;
}

std::vector<ProgramArguments::Option> serviceProgramOptions(const std::vector<ServiceSettingOption>& options)
{
    std::vector<ProgramArguments::Option> spelled { { QStringLiteral("config"), QStringLiteral("FILE"),
        QStringLiteral("read the settings from this JSON file instead of the installed one") } };
    for (const ServiceSettingOption& option : options) {
        QString help = QString::fromUtf8(option.help);
        if (!option.defaultValue.isEmpty())
            help += QStringLiteral(" (default %1)").arg(option.defaultValue);
        spelled.push_back({ QLatin1String(option.option), QStringLiteral("VALUE"), help });
    }
    return spelled;
}

} // namespace zarvo
