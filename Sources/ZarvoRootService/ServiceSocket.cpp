#include "ZarvoRootService/ServiceSocket.h"

#include <QLocalServer>

#include <unistd.h>

namespace zarvo {

namespace {

constexpr int firstPassedDescriptor = 3;

bool isSocketActivated()
{
    return qEnvironmentVariableIntValue("LISTEN_PID") == getpid() && qEnvironmentVariableIntValue("LISTEN_FDS") >= 1;
}

} // namespace

bool listenOnServiceSocket(QLocalServer& server, const QString& socketPath)
{
    if (isSocketActivated())
        return server.listen(firstPassedDescriptor);
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(socketPath);
    return server.listen(socketPath);
}

} // namespace zarvo
