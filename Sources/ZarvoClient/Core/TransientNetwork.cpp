#include "ZarvoClient/Core/TransientNetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zarvo {

TransientNetwork::TransientNetwork(QObject* parent, const QNetworkProxy& proxy)
    : QObject(parent)
    , m_proxy(proxy)
{
}

QNetworkReply* TransientNetwork::get(const QNetworkRequest& request)
{
    return opened(manager().get(request));
}

QNetworkReply* TransientNetwork::post(const QNetworkRequest& request, const QByteArray& body)
{
    return opened(manager().post(request, body));
}

QNetworkReply* TransientNetwork::send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body)
{
    return opened(manager().sendCustomRequest(request, verb, body));
}

QNetworkAccessManager& TransientNetwork::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setProxy(m_proxy);
    }
    return *m_manager;
}

QNetworkReply* TransientNetwork::opened(QNetworkReply* reply)
{
    ++m_openRequests;
    // Connected before the caller's handlers, which may open the next request.
    connect(reply, &QNetworkReply::finished, this, [this] {
        if (--m_openRequests > 0)
            return;
        // The replies are its children: it goes once their handlers are done.
        m_manager->deleteLater();
        m_manager = nullptr;
    });
    return reply;
}

} // namespace zarvo
