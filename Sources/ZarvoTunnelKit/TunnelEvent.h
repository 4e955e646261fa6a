#pragma once

#include <QLatin1StringView>
#include <QString>

namespace zarvo {

// One event reported by a tunnel engine. Names compare exactly; an engine may report names outside
// the constants below.
class TunnelEvent final
{
public:
    TunnelEvent(const QString& name, const QString& info, bool fatal);

    const QString& name() const { return m_name; }
    const QString& info() const { return m_info; }
    // The engine ends the session because of this event.
    bool fatal() const { return m_fatal; }

    bool operator==(const TunnelEvent&) const = default;

    // Event names as engines report them.
    struct Name final
    {
        static constexpr QLatin1StringView connected { "CONNECTED" };
        static constexpr QLatin1StringView disconnected { "DISCONNECTED" };
        static constexpr QLatin1StringView reconnecting { "RECONNECTING" };
        static constexpr QLatin1StringView authFailed { "AUTH_FAILED" };
        static constexpr QLatin1StringView certVerifyFail { "CERT_VERIFY_FAIL" };
        static constexpr QLatin1StringView tlsVersionMinFail { "TLS_VERSION_MIN" };
        static constexpr QLatin1StringView clientRestart { "CLIENT_RESTART" };
        static constexpr QLatin1StringView connecting { "CONNECTING" };
        static constexpr QLatin1StringView resolve { "RESOLVE" };
        static constexpr QLatin1StringView wait { "WAIT" };
        static constexpr QLatin1StringView getConfig { "GET_CONFIG" };
        static constexpr QLatin1StringView assignIP { "ASSIGN_IP" };
        static constexpr QLatin1StringView addRoutes { "ADD_ROUTES" };
        static constexpr QLatin1StringView echo { "ECHO" };
        static constexpr QLatin1StringView info { "INFO" };
        static constexpr QLatin1StringView pause { "PAUSE" };
        static constexpr QLatin1StringView resume { "RESUME" };
        static constexpr QLatin1StringView transportError { "TRANSPORT_ERROR" };
        static constexpr QLatin1StringView tunSetupFailed { "TUN_SETUP_FAILED" };
        static constexpr QLatin1StringView connectionTimeout { "CONNECTION_TIMEOUT" };
        static constexpr QLatin1StringView inactiveTimeout { "INACTIVE_TIMEOUT" };
        static constexpr QLatin1StringView unsupportedFeature { "UNSUPPORTED_FEATURE" };
        // openvpn ended by itself before the tunnel was ever up; the info is openvpn's own words.
        static constexpr QLatin1StringView startFailed { "START_FAILED" };
    };

private:
    QString m_name;
    QString m_info;
    bool m_fatal;
};

} // namespace zarvo
