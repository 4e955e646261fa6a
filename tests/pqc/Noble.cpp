/*
 * Sends a batch of JSON requests to a Node.js script and turns its JSON reply into objects, with
 * byte strings carried as hex.
 */
#include "Noble.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace zarvo::test {

QList<QJsonObject> askNoble(const QJsonArray& requests)
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = QStringLiteral("/usr/bin/node");
    QProcess process;
    process.start(node, { QStringLiteral(ZARVO_TESTS_DIR "/pqc/noble.mjs") });
    process.write(QJsonDocument(requests).toJson(QJsonDocument::Compact));
    // Signals the end of the input once the buffered requests have been written.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    QList<QJsonObject> answers;
    // A timeout or a failed start also lands here. Callers get an empty list, so they must check
    // its size before indexing.
    if (!finished || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "node failed: " << errors.left(4000).toStdString();
        return answers;
    }
    // Output that is not a JSON array gives no answers, which the size check below reports.
    for (const QJsonValue& value : QJsonDocument::fromJson(output).array())
        answers << value.toObject();
    EXPECT_EQ(answers.size(), requests.size());
    return answers;
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// A missing key yields an empty array.
QByteArray bytesOf(const QJsonObject& answer, const char* key)
{
    return QByteArray::fromHex(answer.value(QLatin1String(key)).toString().toLatin1());
}

} // namespace zarvo::test
