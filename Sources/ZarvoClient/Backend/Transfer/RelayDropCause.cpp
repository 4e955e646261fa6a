#include "ZarvoClient/Backend/Transfer/RelayDropCause.h"

#include <QMetaObject>
#include <QWebSocket>

#include <memory>

namespace zarvo::RelayDropCause {

namespace {

const char* const closedHereProperty = "zarvoClosedHere";

struct Facts
{
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString errorText;
    bool closeFrame = false; // the closing handshake began: the server's close frame, or this client's close
    bool closedHere = false;
    int closeCode = 0;
    QString closeReason;
    bool reported = false;
    bool scheduled = false;
};

QString closeText(const Facts& facts, const QString& by)
{
    QString text = QStringLiteral("closed by %1 with code %2").arg(by).arg(facts.closeCode);
    if (!facts.closeReason.isEmpty())
        text += QStringLiteral(" (") + facts.closeReason + QLatin1Char(')');
    return text;
}

QString describe(const Facts& facts)
{
    if (facts.closedHere)
        return closeText(facts, QStringLiteral("this client"));
    if (facts.closeFrame)
        return closeText(facts, QStringLiteral("the server"));
    switch (facts.error) {
    case QAbstractSocket::UnknownSocketError:
        return QStringLiteral("closed with code %1").arg(facts.closeCode);
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("refused: ") + facts.errorText;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
        return QStringLiteral("unreachable: ") + facts.errorText;
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timed out: ") + facts.errorText;
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("cut off by the server without a close frame: ") + facts.errorText;
    default:
        return QStringLiteral("failed: ") + facts.errorText;
    }
}

} // namespace

void watch(QWebSocket* socket, QObject* context, std::function<void(const QString&)> onDropped)
{
    auto facts = std::make_shared<Facts>();
    auto report = std::make_shared<std::function<void(const QString&)>>(std::move(onDropped));
    // Both reports of one failure are emitted in one go; the cause is read after them.
    const auto settleLater = [facts, report, context] {
        if (facts->scheduled)
            return;
        facts->scheduled = true;
        QMetaObject::invokeMethod(
            context,
            [facts, report] {
                if (facts->reported)
                    return;
                facts->reported = true;
                (*report)(describe(*facts));
            },
            Qt::QueuedConnection);
    };
    QObject::connect(socket, &QWebSocket::aboutToClose, context, [facts, socket] {
        facts->closeFrame = true;
        facts->closedHere = socket->property(closedHereProperty).toBool();
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
        [facts, socket, settleLater](QAbstractSocket::SocketError error) {
            if (facts->error == QAbstractSocket::UnknownSocketError) {
                facts->error = error;
                facts->errorText = socket->errorString();
            }
            settleLater();
        });
    QObject::connect(socket, &QWebSocket::disconnected, context, [facts, socket, settleLater] {
        facts->closeCode = int(socket->closeCode());
        facts->closeReason = socket->closeReason();
        settleLater();
    });
}

void closeHere(QWebSocket* socket, int code)
{
    socket->setProperty(closedHereProperty, true);
    socket->close(QWebSocketProtocol::CloseCode(code));
}

} // namespace zarvo::RelayDropCause
