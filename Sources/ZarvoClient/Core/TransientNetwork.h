#pragma once

#include <QNetworkProxy>
#include <QObject>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zarvo {

// Requests through a network manager that exists only while one of them is open: Qt keeps a thread for each
// manager, and these requests come minutes or hours apart. Used on the thread it lives on.
class TransientNetwork final : public QObject
{
public:
    // Every request goes through `proxy`, by default the application's.
    explicit TransientNetwork(QObject* parent, const QNetworkProxy& proxy = QNetworkProxy());

    QNetworkReply* get(const QNetworkRequest& request);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);
    // `body` (may be null) is read while the request is sent: it must outlive the reply's upload.
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body);

private:
    QNetworkAccessManager& manager();
    QNetworkReply* opened(QNetworkReply* reply);

    const QNetworkProxy m_proxy;
    QNetworkAccessManager* m_manager = nullptr;
    int m_openRequests = 0;
};

} // namespace zarvo
