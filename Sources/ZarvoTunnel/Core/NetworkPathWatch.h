#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace zarvo {

// Tells when the way out of this machine changed: a default route, or an address of an interface that is up,
// came, went or moved (a Wi-Fi change, a cable plugged in, a new DHCP lease, a wake). Point-to-point devices, the
// tunnels among them, do not count, so a tunnel coming up is no change. Follows the kernel's routing messages on
// a netlink socket and compares what it reads once they have settled; changed() fires when the way out is there
// and differs from the last one seen, lost() when none is left.
class NetworkPathWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkPathWatch)

public:
    explicit NetworkPathWatch(QObject* parent = nullptr);
    ~NetworkPathWatch() override;

    // False when the kernel's messages cannot be followed; the watch then never fires.
    bool isWatching() const { return m_socket >= 0; }
    void setSettlePause(std::chrono::milliseconds pause) { m_settle.setInterval(pause); }

    // The default routes and the addresses of interfaces that are up, one line each, sorted; empty when there is
    // no way out.
    static QString currentPath();
    // "default <device> <gateway>" for each IPv4 default route of /proc/net/route's text (its destination and
    // mask are 0), the header line left out.
    static QStringList defaultRoutes(const QByteArray& routeTable);

signals:
    void changed();
    void lost();

private:
    void drain();
    void compare();

    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_settle;
    QString m_path;
};

} // namespace zarvo
