#include "ZarvoRootService/DescriptorServer.h"

#include "ZarvoRootService/ServiceSocket.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

// Without a spare descriptor the listener stays readable; it is left alone for this long at a time.
constexpr auto retryWithoutSpare = std::chrono::milliseconds(100);

int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

DescriptorServer::DescriptorServer(Handler onConnection, QObject* parent)
    : QObject(parent)
    , m_onConnection(std::move(onConnection))
{
}

DescriptorServer::~DescriptorServer()
{
    delete m_notifier;
    if (m_listener >= 0)
        ::close(m_listener);
    if (!m_ownPath.isEmpty())
        QFile::remove(m_ownPath);
    if (m_spare >= 0)
        ::close(m_spare);
}

void DescriptorServer::passCredentials(int descriptor)
{
    const int enabled = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_PASSCRED, &enabled, sizeof enabled);
}

bool DescriptorServer::listen(const QString& socketPath)
{
    Q_ASSERT(m_listener < 0);
    const auto listener = openServiceSocket(socketPath);
    if (!listener) {
        m_error = listener.error().description();
        return false;
    }
    m_listener = *listener;
    // Connections take SO_PASSCRED over from the listener as they are made, so the kernel stamps every
    // write with its writer; one made before (the client that started a socket-activated service) gets it
    // at accept, and what it wrote in between comes unstamped.
    passCredentials(m_listener);
    if (!isSocketActivated())
        m_ownPath = socketPath;
    m_spare = openSpare();
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DescriptorServer::acceptWaiting);
    return true;
}

void DescriptorServer::acceptWaiting()
{
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            passCredentials(descriptor);
            m_onConnection(descriptor);
            continue;
        }
        const int error = errno;
        const bool outOfDescriptors = error == EMFILE || error == ENFILE;
        if (error == EINTR || (outOfDescriptors && dropOneConnection()))
            continue;
        if (outOfDescriptors || error == ENOBUFS || error == ENOMEM) {
            m_notifier->setEnabled(false);
            QTimer::singleShot(retryWithoutSpare, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        }
        // Anything else (nothing waiting, a client that gave up) leaves the listener as it is.
        return;
    }
}

bool DescriptorServer::dropOneConnection()
{
    if (m_spare < 0)
        m_spare = openSpare();
    if (m_spare < 0)
        return false;
    ::close(m_spare);
    const int dropped = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (dropped >= 0)
        ::close(dropped);
    m_spare = openSpare();
    return dropped >= 0;
}

} // namespace zarvo
