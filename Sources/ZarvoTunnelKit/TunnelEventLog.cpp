#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <QLocale>
#include <QRegularExpression>

namespace zarvo::TunnelEventLog {

namespace {

const QString restartPause = QStringLiteral("Restart pause, 5 second(s)");
const QString handshakeFailed = QStringLiteral("TLS handshake failed");
const QString timestampFormat = QStringLiteral("ddd MMM d HH:mm:ss yyyy");

QLocale posixEnglish()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QStringList certificateFailureLines(const QString& info)
{
    static const QStringList weakCA = { QStringLiteral("VERIFY ERROR: CA md too weak"), handshakeFailed, restartPause };
    static const QStringList unknownCA = { QStringLiteral("VERIFY ERROR: unknown CA"), handshakeFailed, restartPause };
    static const QStringList extendedKeyUsage
        = { QStringLiteral("Validating certificate extended key usage"), handshakeFailed, restartPause };

    const QString lowered = info.toLower();
    const auto containsAny = [&lowered](std::initializer_list<const char*> needles) {
        for (const char* needle : needles) {
            if (lowered.contains(QLatin1StringView(needle)))
                return true;
        }
        return false;
    };
    if (containsAny({ "ca md too weak", "md too weak" }))
        return weakCA;
    if (containsAny({ "unknown ca", "self signed", "self-signed", "unable to get issuer" }))
        return unknownCA;
    if (containsAny({ "extended key", "eku" }))
        return extendedKeyUsage;
    return { QStringLiteral("VERIFY ERROR: ") + info, handshakeFailed, restartPause };
}

} // namespace

QStringList lines(const TunnelEvent& event)
{
    static const QStringList completed = { QStringLiteral("Initialization Sequence Completed") };
    static const QStringList terminated = { QStringLiteral("Connection terminated") };
    static const QStringList reconnect = { QStringLiteral("RECONNECTING"), restartPause };
    static const QStringList tlsVersion
        = { QStringLiteral("TLS Error: could not negotiate the required TLS version"), handshakeFailed, restartPause };
    static const QStringList connecting = { QStringLiteral("CONNECTING") };
    static const QStringList inactivity
        = { QStringLiteral("Inactivity timeout, exiting"), QStringLiteral("Connection terminated") };

    using Name = TunnelEvent::Name;
    const QString& name = event.name();
    const QString& info = event.info();

    if (name == Name::connected)
        return completed;
    if (name == Name::disconnected)
        return terminated;
    if (name == Name::authFailed) {
        return { QStringLiteral("AUTH_FAILED"),
            info.isEmpty() ? QStringLiteral("auth-failure") : QStringLiteral("auth-failure: ") + info };
    }
    if (name == Name::reconnecting || name == Name::clientRestart)
        return reconnect;
    if (name == Name::certVerifyFail)
        return certificateFailureLines(info);
    if (name == Name::tlsVersionMinFail)
        return tlsVersion;
    // A socket error is no restart: openvpn goes on (over UDP it ignores the ICMP error that anyone can forge) until
    // its own timeout or restart, which have lines of their own.
    if (name == Name::transportError)
        return { QStringLiteral("Transport Error: ") + (info.isEmpty() ? QStringLiteral("connection reset") : info) };
    if (name == Name::connectionTimeout)
        return { QStringLiteral("TLS Error: ") + (info.isEmpty() ? QStringLiteral("connection reset") : info),
            restartPause };
    if (name == Name::startFailed)
        return { QLatin1StringView(startFailureMarker) + QLatin1Char(' ') + info };
    if (name == Name::tunSetupFailed)
        return { QStringLiteral("ERROR: tun setup failed: ") + info, QStringLiteral("Exiting due to fatal error") };
    if (name == Name::connecting)
        return connecting;
    if (name == Name::assignIP)
        return { QStringLiteral("ASSIGN_IP ") + info };
    if (name == Name::resolve)
        return { QStringLiteral("RESOLVE ") + info };
    if (name == Name::inactiveTimeout)
        return inactivity;
    return { info.isEmpty() ? name : name + QLatin1Char(' ') + info };
}

QString keyExchange(const QString& group)
{
    return QLatin1StringView(keyExchangeMarker) + QLatin1Char(' ') + group;
}

std::optional<QString> dataChannelCipher(const QString& line)
{
    static const QRegularExpression named(QStringLiteral("Data Channel: (?:using negotiated )?cipher '([^']+)'"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = named.match(line);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

QString dataChannel(const QString& cipher)
{
    return QStringLiteral("Data Channel: cipher '%1'").arg(cipher);
}

QString transportEstablished(const QString& remote, const QString& port, const QString& proto)
{
    const QString endpoint = remote + QLatin1Char(':') + port;
    if (proto.toLower().startsWith(QLatin1StringView("tcp")))
        return QStringLiteral("Attempting to establish TCP connection with [AF_INET]") + endpoint;
    return QStringLiteral("UDPv4 link remote: [AF_INET]") + endpoint;
}

QString format(const QString& line, const QDateTime& at)
{
    return timestamp(at) + QLatin1Char(' ') + line;
}

QString timestamp(const QDateTime& at)
{
    return posixEnglish().toString(at.toLocalTime(), timestampFormat);
}

QDateTime parseTimestamp(const QString& text)
{
    QDateTime parsed = posixEnglish().toDateTime(text, timestampFormat);
    if (parsed.isValid())
        parsed.setTimeSpec(Qt::LocalTime);
    return parsed;
}

} // namespace zarvo::TunnelEventLog
