#pragma once

#include <QString>

#include <mutex>

namespace zarvo {

// Facts of the current VPN session shared between threads. Every accessor takes the lock for that
// one access and returns a copy.
class RuntimeState final
{
public:
    // The interface named until the tunnel's own is known: openvpn's first tun device.
    static inline const QString fallbackInterfaceName = QStringLiteral("tun0");

    static RuntimeState& shared();
    RuntimeState() = default;
    RuntimeState(const RuntimeState&) = delete;
    RuntimeState& operator=(const RuntimeState&) = delete;

    bool isConnected() const;
    void setIsConnected(bool value);
    bool isConnecting() const;
    void setIsConnecting(bool value);
    bool disconnected() const;
    void setDisconnected(bool value);
    int serverIsOff() const;
    void setServerIsOff(int value);
    int incrementServerIsOff();
    int abortConnection() const;
    void setAbortConnection(int value);
    int incrementAbortConnection();
    qint64 totalSent() const;
    void setTotalSent(qint64 value);
    qint64 totalRecv() const;
    void setTotalRecv(qint64 value);
    QString currentProfileLogPath() const;
    void setCurrentProfileLogPath(const QString& value);
    QString profileDisplayName() const;
    void setProfileDisplayName(const QString& value);
    QString clientTunnelCommonName() const;
    void setClientTunnelCommonName(const QString& value);
    int managementPort() const;
    void setManagementPort(int value);
    int incrementManagementPort();
    QString interfaceName() const;
    void setInterfaceName(const QString& value);
    qint64 suppressConnectSuccessUntilMs() const;
    void setSuppressConnectSuccessUntilMs(qint64 value);

    // A finished or forced disconnect, in one hold of the lock.
    void markDisconnected();

private:
    template <typename T> T get(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <typename T> void set(T& field, const T& value)
    {
        std::lock_guard lock(m_lock);
        field = value;
    }
    int increment(int& field);

    mutable std::mutex m_lock;
    bool m_isConnected = false;
    bool m_isConnecting = false;
    bool m_disconnected = true;
    int m_serverIsOff = 0;
    int m_abortConnection = 0;
    qint64 m_totalSent = 0;
    qint64 m_totalRecv = 0;
    QString m_currentProfileLogPath;
    QString m_profileDisplayName;
    QString m_clientTunnelCommonName;
    int m_managementPort = 25340;
    QString m_interfaceName = fallbackInterfaceName;
    qint64 m_suppressConnectSuccessUntilMs = 0;
};

} // namespace zarvo
