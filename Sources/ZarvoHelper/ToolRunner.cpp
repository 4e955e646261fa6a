#include "ZarvoHelper/ToolRunner.h"

#include "ZarvoHelper/HelperLog.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace zarvo::ToolRunner {

namespace {

// Tools here print a few lines; anything past this is cut, never buffered without end.
constexpr qsizetype maxOutputBytes = 4 * 1024 * 1024;

QString decoded(QByteArray bytes)
{
    if (bytes.size() > maxOutputBytes)
        bytes.truncate(maxOutputBytes);
    return QString::fromUtf8(bytes);
}

bool isExecutableFile(const QString& program)
{
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

} // namespace

Outcome capture(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit, const Options& options)
{
    if (!isExecutableFile(program))
        return { 127, {}, QStringLiteral("missing_binary") };
    QProcess process;
    if (!options.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto entry = options.environment.cbegin(); entry != options.environment.cend(); ++entry)
            environment.insert(entry.key(), entry.value());
        process.setProcessEnvironment(environment);
    }
    if (options.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return { 127, {}, process.errorString() };
    if (!options.input.isEmpty()) {
        process.write(options.input);
        process.closeWriteChannel();
    }
    // waitForFinished reads both pipes while it waits, so a chatty tool never blocks on a full pipe.
    if (!process.waitForFinished(static_cast<int>(timeLimit.count()))) {
        process.terminate();
        if (!process.waitForFinished(static_cast<int>(options.grace.count()))) {
            process.kill();
            process.waitForFinished();
        }
        return { 124, decoded(process.readAllStandardOutput()), QStringLiteral("timeout") };
    }
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
    return { status, decoded(process.readAllStandardOutput()), decoded(process.readAllStandardError()) };
}

bool run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit)
{
    const Outcome outcome = capture(program, arguments, timeLimit);
    if (outcome.status == 127)
        HelperLog::write(QStringLiteral("helper: could not run ") + program + QStringLiteral(": ") + outcome.err);
    return outcome.succeeded();
}

} // namespace zarvo::ToolRunner
