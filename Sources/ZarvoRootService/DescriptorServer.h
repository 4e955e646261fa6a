#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace zarvo {

// A listening socket that hands each accepted connection over as its bare descriptor. No QLocalSocket
// reads it yet, so nothing a client sends is taken in, not even into a buffer, before its owner decides to.
// Every connection passes credentials (SO_PASSCRED), so its reader learns who wrote each frame.
//
// Running out of descriptors never costs the listener (QLocalServer closes it and removes its file on any
// failed accept): a spare descriptor is kept, and when accept fails for want of one, the spare is given
// up to take the waiting connection off the queue and close it, then taken again. The socket keeps
// listening and serves again as soon as descriptors are free.
class DescriptorServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DescriptorServer)

public:
    using Handler = std::function<void(qintptr descriptor)>;

    explicit DescriptorServer(Handler onConnection, QObject* parent = nullptr);
    ~DescriptorServer() override;

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    QString errorString() const { return m_error; }

private:
    static void passCredentials(int descriptor);
    void acceptWaiting();
    // True when a waiting connection was taken off the queue and closed.
    bool dropOneConnection();

    Handler m_onConnection;
    int m_listener = -1;
    QString m_ownPath; // the socket file this server made, removed when it goes
    int m_spare = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_error;
};

} // namespace zarvo
