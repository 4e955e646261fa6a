#include "ZarvoHelper/ToolRunner.h"

#include "ZarvoHelper/HelperLog.h"

#include <QProcess>

namespace zarvo::ToolRunner {

bool run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        HelperLog::write(
            QStringLiteral("helper: could not run ") + program + QStringLiteral(": ") + process.errorString());
        return false;
    }
    if (!process.waitForFinished(static_cast<int>(timeLimit.count()))) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace zarvo::ToolRunner
