#pragma once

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
};

// Reads the service's JSON configuration file (the --config option, else the default path, which may be
// absent) and its command line, the command line winning. Answers one value per option, in order, or the
// reason the settings cannot be read.
std::expected<QStringList, QString> readServiceSettings(
    const QStringList& arguments, const QString& defaultConfigPath, const std::vector<ServiceSettingOption>& options);

} // namespace zarvo
