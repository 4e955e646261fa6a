#pragma once

#include "ZarvoFoundation/ProgramArguments.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <vector>

namespace zarvo {

// One setting of a root service: a command-line option "--name", the configuration key "name" with "-" as "_".
struct ServiceSettingOption
{
    const char* option;
    QString defaultValue;
    const char* help; // one line for --help
};

// Why a root service's settings cannot be read; the text goes to the service log.
struct ServiceSettingsError
{
    enum class Code {
        invalidCommandLine, // detail: the parser's words
        configUnreadable, // detail: the file
        configNotObject, // detail: the file
        noTrustedSignerKey,
        invalidSecondLength,
        invalidLivenessCheck,
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const ServiceSettingsError&) const = default;
};

// Reads the service's JSON configuration file (the --config option, else the default path, which may be
// absent) and its command line, the command line winning. Answers one value per option, in order.
std::expected<QStringList, ServiceSettingsError> readServiceSettings(
    const QStringList& arguments, const QString& defaultConfigPath, const std::vector<ServiceSettingOption>& options);

// The options a service's command line takes: --config and one per setting, each with its line for --help.
std::vector<ProgramArguments::Option> serviceProgramOptions(const std::vector<ServiceSettingOption>& options);

} // namespace zarvo
