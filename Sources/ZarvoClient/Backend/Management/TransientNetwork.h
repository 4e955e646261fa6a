#pragma once

#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zarvo {

// Requests through a network manager that exists only while one of them is open: Qt keeps a thread for each
// manager, and these requests come minutes or hours apart. Used on the thread it lives on.
class TransientNetwork final : public QObject
{
public:
    explicit TransientNetwork(QObject* parent);

    QNetworkReply* get(const QNetworkRequest& request);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);

private:
    QNetworkAccessManager& manager();
    QNetworkReply* opened(QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    int m_openRequests = 0;
};

} // namespace zarvo
