#include "ZarvoFoundation/Shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace zarvo::Shell {

namespace {

constexpr qint64 maxOutputBytes = 16 * 1024 * 1024;

} // namespace

QString run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit)
{
    const QFileInfo file(program);
    if (!file.isAbsolute() || !file.isFile() || !file.isExecutable())
        return {};
    QProcess process;
    // Tools are read by machine: numbers and messages in one fixed form whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    if (!process.waitForFinished(int(timeLimit.count()))) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray output = process.readAllStandardOutput();
    if (output.size() > maxOutputBytes)
        return {};
    return QString::fromUtf8(output);
}

} // namespace zarvo::Shell
