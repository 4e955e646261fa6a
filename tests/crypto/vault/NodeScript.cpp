#include "NodeScript.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace zarvo::test {

QJsonDocument runNodeScript(const QString& script, const QJsonDocument& input)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QProcess process;
    process.start(node.isEmpty() ? QStringLiteral("/usr/bin/node") : node, { script });
    process.write(input.toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

} // namespace zarvo::test
