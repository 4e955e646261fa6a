#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The gateway names the server gives an account.
namespace zarvo::GatewayNames {

// A JSON list whose every element is a string; none for anything else.
std::optional<QStringList> fromJson(const QJsonValue& value);

// Stores the names with the account. Names end up in file names and profile sections, so a list holding
// one that is not a single safe name is refused with a log line and nothing changes.
void store(const QStringList& names, const QString& email, const QString& company);

} // namespace zarvo::GatewayNames
