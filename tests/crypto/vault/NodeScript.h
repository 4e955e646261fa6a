#pragma once

#include <QJsonDocument>
#include <QString>

namespace zarvo::test {

// Runs one of the tests' node scripts with the JSON input on standard input; the parsed output, or a null
// document (and a test failure) when node does not answer.
QJsonDocument runNodeScript(const QString& script, const QJsonDocument& input);

} // namespace zarvo::test
