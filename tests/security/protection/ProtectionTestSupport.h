#pragma once

#include "GuiThreadReads.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Security/Protection/LiveWatches.h"
#include "ZarvoClient/Security/Protection/ProcessContainment.h"

#include <QFile>
#include <QStringList>

#include <mutex>
#include <optional>

namespace zarvo::test {

// The test's own file work (TestsOwnReads), as it arranges and checks what the engine works on.
inline QByteArray readFile(const QString& path)
{
    const TestsOwnReads own;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    const TestsOwnReads own;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The texts of the log's lines holding `part`, without their time stamps.
inline QStringList logLines(const QString& logFile, const QString& part)
{
    Log::waitForPendingWrites();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(readFile(logFile)).split(u'\n')) {
        const QString text = line.section(QStringLiteral(" - "), 1);
        if (text.contains(part))
            texts << text;
    }
    return texts;
}

// The EICAR test file, put together here so that no file of the repository is one.
inline QByteArray eicar()
{
    return QByteArrayLiteral("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + QByteArrayLiteral("EICAR-STANDARD-ANTIVIRUS-")
        + QByteArrayLiteral("TEST-FILE!$H+H*");
}

// What the engine asked of live protection, in order.
class CallLog final
{
public:
    void add(const QString& call)
    {
        std::lock_guard guard(m_lock);
        m_calls << call;
    }
    QStringList take()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_calls, {});
    }

private:
    std::mutex m_lock;
    QStringList m_calls;
};

class RecordingFolders final : public FolderWatching
{
public:
    explicit RecordingFolders(CallLog& log)
        : m_log(log)
    {
    }
    QStringList start(EndpointSecurity&, SerialQueue&, bool userFolders) override
    {
        m_log.add(userFolders ? QStringLiteral("folders on, with user folders") : QStringLiteral("folders on"));
        return unwatchable;
    }
    void stop() override { m_log.add(QStringLiteral("folders off")); }

    QStringList unwatchable;

private:
    CallLog& m_log;
};

class RecordingProcesses final : public ProcessMonitoring
{
public:
    explicit RecordingProcesses(CallLog& log)
        : m_log(log)
    {
    }
    void start() override { m_log.add(QStringLiteral("processes on")); }
    void stop() override { m_log.add(QStringLiteral("processes off")); }

private:
    CallLog& m_log;
};

// Answers as told and records each request.
class RecordingContainment final : public ProcessContainment
{
public:
    std::expected<QString, HelperError> contain(
        std::int32_t pid, const QString& action, std::optional<qint64> startTime) override
    {
        std::lock_guard guard(m_lock);
        requests << QStringLiteral("%1 %2 %3").arg(action).arg(pid).arg(startTime ? QString::number(*startTime) : "-");
        if (refusal)
            return std::unexpected(*refusal);
        return QStringLiteral("ok");
    }
    QStringList takeRequests()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(requests, {});
    }
    std::optional<HelperError> refusal;

private:
    std::mutex m_lock;
    QStringList requests;
};

} // namespace zarvo::test
