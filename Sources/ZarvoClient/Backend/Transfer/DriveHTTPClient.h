#pragma once

#include "ZarvoClient/Backend/Transfer/DriveHTTPCalls.h"
#include "ZarvoClient/Core/DriveUsage.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class QIODevice;
class QNetworkRequest;
class QObject;

namespace zarvo {

class TransientNetwork;

// The plain-HTTP services on port 8001 of the in-tunnel services host: the drive users, the drive's usage,
// the drive's web address and the upload. Nothing is sent unless the tunnel is up. Every call makes its own
// connection (no proxy, cache or cookies) and keeps nothing. Calls return at once from any thread; the
// exchanges run on the client's own thread, which also finishes the futures, so nothing waits on the caller's
// thread. A call still open when the client goes ends cancelled.
class DriveHTTPClient final : public DriveHTTPCalls
{
public:
    // Idle limits: a request fails when the connection or the next data takes longer.
    struct Limits
    {
        std::chrono::milliseconds users { std::chrono::seconds(8) };
        std::chrono::milliseconds other { std::chrono::seconds(10) };
        std::chrono::milliseconds upload { std::chrono::hours(1) };
    };

    struct Settings
    {
        QString host = configuredHost();
        // Whether the tunnel is up.
        std::function<bool()> isConnected;
        // This client's id in key form, left out of the users.
        std::function<QString()> selfID;
        Limits limits;
    };

    static constexpr quint16 port = 8001;

    // The deployment's host name, setting "transfer.tunnelServicesHost".
    static QString configuredHost();

    // Both functions of `settings` are required.
    explicit DriveHTTPClient(Settings settings);
    ~DriveHTTPClient() override;
    DriveHTTPClient(const DriveHTTPClient&) = delete;
    DriveHTTPClient& operator=(const DriveHTTPClient&) = delete;

    QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> activeUsers() override;
    // Absent when the answer carries no total.
    QFuture<std::expected<std::optional<DriveUsage>, DriveHTTPError>> driveDetails();
    // The drive's web address with a fresh token; absent when none was issued.
    QFuture<std::expected<std::optional<QUrl>, DriveHTTPError>> companyDriveURL(
        const QString& username, const QString& deviceID);
    // Streams the file; an answer outside 2xx fails as transport with its status and the start of its body.
    QFuture<std::expected<QString, DriveHTTPError>> upload(
        const QString& filePath, const DriveUploadFields& fields) override;

    QString baseAddress() const;

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };
    template <typename T> using Done = std::function<void(std::expected<T, DriveHTTPError>)>;

    // Runs `job` on the client's thread; the future finishes with what it hands to its `done`.
    template <typename T> QFuture<std::expected<T, DriveHTTPError>> onClientThread(std::function<void(Done<T>)> job);

    // Client's thread only, as are the three below. `body` becomes the reply's.
    void exchange(QNetworkRequest request, const QByteArray& method, QIODevice* body, std::chrono::milliseconds limit,
        Done<Answer> done);
    void get(const QString& path, std::chrono::milliseconds limit, Done<QByteArray> done);
    void postWelcome(const QString& username, const QString& deviceID, const QByteArray& translations,
        Done<std::optional<QUrl>> done);
    void startUpload(const QString& filePath, const DriveUploadFields& fields, Done<QString> done);
    bool tunnelIsUp() const;

    Settings m_settings;
    OwnedThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    TransientNetwork* m_network = nullptr; // client's thread only
};

} // namespace zarvo
