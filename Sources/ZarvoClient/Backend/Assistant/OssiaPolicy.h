#pragma once

#include "ZarvoClient/Core/OssiaPolicyRecord.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace zarvo {

class ServerSocket;

// The assistant policy the organisation pushes: stored per account as "ossia_policy.json", announced as the
// ossiaPolicy event, and asked for again shortly before its token expires.
class OssiaPolicy final
{
public:
    explicit OssiaPolicy(ServerSocket& socket);
    ~OssiaPolicy();
    OssiaPolicy(const OssiaPolicy&) = delete;
    OssiaPolicy& operator=(const OssiaPolicy&) = delete;

    // The instance the composition root installed.
    static OssiaPolicy& shared();

    // Stores and announces one "ossia_policy" frame for the account. Runs on the socket's thread, whose loop
    // carries the refresh timer.
    void apply(const QJsonObject& frame, const QString& company, const QString& email);
    // The stored record of the account the socket is connected for; disabled when there is none.
    OssiaPolicyRecord storedRecord() const;
    // The stored record of this account; disabled when missing, unreadable or invalid.
    static OssiaPolicyRecord readRecord(const QString& company, const QString& email);

    // The record a frame describes, every member of the wrong type taking its default.
    static OssiaPolicyRecord recordFromFrame(const QJsonObject& frame, const QString& server);
    // Connections without a usable id are skipped; anything but an array of objects gives none.
    static std::optional<QList<OssiaConnection>> parseConnections(const QJsonValue& value);
    // Seconds until the policy is asked for again: 120 s before the token expires, never sooner than 30 s;
    // none without an expiry.
    static std::optional<double> refreshDelay(std::optional<double> expiresAt, double now);

    // The longest the refresh waits before it looks at the clock again (a minute); tests shorten it.
    void setLongestWaitForTesting(std::chrono::milliseconds wait);

private:
    struct Refresh;

    void scheduleRefresh(std::optional<double> expiresAt);
    void cancelRefresh();

    ServerSocket& m_socket;
    const std::shared_ptr<Refresh> m_refresh;
    std::atomic<qint64> m_longestWaitMs;

    mutable std::mutex m_lock;
    // Guarded by m_lock. The timer lives on the thread that armed it and is deleted there; the flag is what
    // cancelling changes at once.
    QTimer* m_refreshTimer = nullptr;
    std::shared_ptr<std::atomic<bool>> m_refreshArmed;
};

} // namespace zarvo
