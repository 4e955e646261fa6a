#include "ZarvoClient/Core/RuntimeState.h"

namespace zarvo {

RuntimeState& RuntimeState::shared()
{
    static RuntimeState state;
    return state;
}

bool RuntimeState::isConnected() const
{
    return get(m_isConnected);
}
void RuntimeState::setIsConnected(bool value)
{
    set(m_isConnected, value);
}
bool RuntimeState::isConnecting() const
{
    return get(m_isConnecting);
}
void RuntimeState::setIsConnecting(bool value)
{
    set(m_isConnecting, value);
}
bool RuntimeState::disconnected() const
{
    return get(m_disconnected);
}
void RuntimeState::setDisconnected(bool value)
{
    set(m_disconnected, value);
}
int RuntimeState::serverIsOff() const
{
    return get(m_serverIsOff);
}
void RuntimeState::setServerIsOff(int value)
{
    set(m_serverIsOff, value);
}
int RuntimeState::incrementServerIsOff()
{
    return increment(m_serverIsOff);
}
int RuntimeState::abortConnection() const
{
    return get(m_abortConnection);
}
void RuntimeState::setAbortConnection(int value)
{
    set(m_abortConnection, value);
}
int RuntimeState::incrementAbortConnection()
{
    return increment(m_abortConnection);
}
qint64 RuntimeState::totalSent() const
{
    return get(m_totalSent);
}
void RuntimeState::setTotalSent(qint64 value)
{
    set(m_totalSent, value);
}
qint64 RuntimeState::totalRecv() const
{
    return get(m_totalRecv);
}
void RuntimeState::setTotalRecv(qint64 value)
{
    set(m_totalRecv, value);
}
QString RuntimeState::currentProfileLogPath() const
{
    return get(m_currentProfileLogPath);
}
void RuntimeState::setCurrentProfileLogPath(const QString& value)
{
    set(m_currentProfileLogPath, value);
}
QString RuntimeState::profileDisplayName() const
{
    return get(m_profileDisplayName);
}
void RuntimeState::setProfileDisplayName(const QString& value)
{
    set(m_profileDisplayName, value);
}
QString RuntimeState::clientTunnelCommonName() const
{
    return get(m_clientTunnelCommonName);
}
void RuntimeState::setClientTunnelCommonName(const QString& value)
{
    set(m_clientTunnelCommonName, value);
}
int RuntimeState::managementPort() const
{
    return get(m_managementPort);
}
void RuntimeState::setManagementPort(int value)
{
    set(m_managementPort, value);
}
int RuntimeState::incrementManagementPort()
{
    return increment(m_managementPort);
}
QString RuntimeState::interfaceName() const
{
    return get(m_interfaceName);
}
void RuntimeState::setInterfaceName(const QString& value)
{
    set(m_interfaceName, value);
}
qint64 RuntimeState::suppressConnectSuccessUntilMs() const
{
    return get(m_suppressConnectSuccessUntilMs);
}
void RuntimeState::setSuppressConnectSuccessUntilMs(qint64 value)
{
    set(m_suppressConnectSuccessUntilMs, value);
}

int RuntimeState::increment(int& field)
{
    std::lock_guard lock(m_lock);
    return ++field;
}

void RuntimeState::markDisconnected()
{
    std::lock_guard lock(m_lock);
    m_disconnected = true;
    m_isConnected = false;
    m_isConnecting = false;
    m_totalSent = 0;
    m_totalRecv = 0;
}

} // namespace zarvo
