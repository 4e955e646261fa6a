#include "ZarvoClient/Backend/Assistant/OssiaChat.h"

#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/TransientNetwork.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace zarvo {

namespace {

constexpr QLatin1StringView chatPath { "/api/v1/client/ossia/chat" };

OssiaChat::Reply failure(const char* code)
{
    return { std::nullopt, QString::fromLatin1(code) };
}

} // namespace

OssiaChat::OssiaChat(std::function<void()> requestPolicy)
    : m_requestPolicy(std::move(requestPolicy))
    , m_thread(idleOwnedThread(QStringLiteral("OssiaChat")))
{
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
}

OssiaChat::~OssiaChat() = default;

void OssiaChat::setTimeLimitForTesting(std::chrono::milliseconds limit)
{
    m_timeLimitMs = limit.count();
}

void OssiaChat::send(const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
    const OssiaPolicyRecord& policy, Done done)
{
    startOnDemand(*m_thread);
    const auto answer = [this, done](const Reply& reply) {
        QMetaObject::invokeMethod(
            m_context, [done, reply] { done(reply); }, Qt::QueuedConnection);
    };
    if (!policy.enabled)
        return answer(failure("access_disabled"));
    if (policy.token.value_or(QString()).isEmpty() || policy.server.value_or(QString()).isEmpty()) {
        m_requestPolicy();
        return answer(failure("invalid_token"));
    }
    QString base = *policy.server;
    base.remove(QRegularExpression(QStringLiteral("/+$")));
    const QUrl url(base + chatPath);
    // The bearer token never travels in the clear, unless a development setting allows it.
    const bool secure = url.scheme() == u"https";
    const bool plainAllowed = url.scheme() == u"http" && NetworkSecurity::plainTransportAllowed();
    if (!url.isValid() || url.host().isEmpty() || !(secure || plainAllowed))
        return answer(failure("request_failed"));

    OrderedJson list = OrderedJson::array();
    for (const OssiaMessage& message : messages)
        list.append(OrderedJson::object(
            { { QStringLiteral("role"), message.role }, { QStringLiteral("content"), message.content } }));
    const QByteArray body = OrderedJson::object(
        { { QStringLiteral("messages"), list },
            { QStringLiteral("connection_id"),
                connectionID.isEmpty() ? policy.defaultConnectionID.value_or(QString()) : connectionID },
            { QStringLiteral("model_id"), modelID.isEmpty() ? policy.defaultModelID.value_or(QString()) : modelID } })
                                .toJson();
    const QByteArray token = policy.token->toUtf8();
    QMetaObject::invokeMethod(
        m_context, [this, url, token, body, done] { start(url, token, body, done); }, Qt::QueuedConnection);
}

void OssiaChat::start(const QUrl& url, const QByteArray& token, const QByteArray& body, const Done& done)
{
    if (!m_network)
        m_network = new TransientNetwork(m_context);
    QNetworkRequest request(url);
    // A redirect would carry the token along: the answer must come from the server itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(NetworkSecurity::sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = m_network->post(request, body);

    // A timer of its own, so that running out of time is told apart from every other failure.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty("timedOut", true);
        reply->abort();
    });
    limit->start(std::chrono::milliseconds(m_timeLimitMs.load()));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > bodyLimit) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, done] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->property("tooLarge").toBool())
            return done(failure("request_failed"));
        if (reply->property("timedOut").toBool())
            return done(failure("timeout"));
        if (!status.isValid())
            return done(failure("unreachable"));
        done(interpret(status.toInt(), reply->readAll()));
    });
}

OssiaChat::Reply OssiaChat::interpret(int status, const QByteArray& body) const
{
    if (status == 401 || status == 403) {
        const QString code = detailCode(body);
        if (status == 401)
            m_requestPolicy();
        if (!code.isEmpty())
            return { std::nullopt, code };
        return failure(status == 401 ? "invalid_token" : "request_failed");
    }
    if (status < 200 || status > 299)
        return failure("request_failed");
    const QList<Event> events = parseSSE(QString::fromUtf8(body));
    const auto firstNamed = [&events](QStringView name) {
        return std::find_if(events.begin(), events.end(), [name](const Event& event) { return event.event == name; });
    };
    if (const auto error = firstNamed(u"error"); error != events.end()) {
        const QJsonValue code = error->data.value(QStringLiteral("code"));
        if (code.isString())
            return { std::nullopt, code.toString() };
    }
    // An answer without text is no answer: nothing would be worth keeping in the conversation.
    const auto message = firstNamed(u"message");
    if (message == events.end() || message->data.value(QStringLiteral("text")).toString().isEmpty())
        return failure("request_failed");
    return { message->data.value(QStringLiteral("text")).toString(), std::nullopt };
}

QList<OssiaChat::Event> OssiaChat::parseSSE(const QString& body)
{
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QList<Event> events;
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList lines = block.split(u'\n');
        const auto eventLine = std::find_if(
            lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QStringLiteral("event: ")); });
        const auto dataLine = std::find_if(
            lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QStringLiteral("data: ")); });
        if (eventLine == lines.end() || dataLine == lines.end())
            continue;
        const QString name = eventLine->mid(7).trimmed();
        const QJsonDocument data = QJsonDocument::fromJson(dataLine->mid(6).toUtf8());
        if (name.isEmpty() || !data.isObject())
            continue;
        events.append({ name, data.object() });
    }
    return events;
}

QString OssiaChat::detailCode(const QByteArray& body)
{
    const QJsonValue code = QJsonDocument::fromJson(body)
                                .object()
                                .value(QStringLiteral("detail"))
                                .toObject()
                                .value(QStringLiteral("code"));
    return code.isString() ? code.toString() : QString();
}

} // namespace zarvo
