#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace zarvo {

// Whether the server of an up tunnel still answers, told only by what openvpn authenticated. A socket error or a
// change of the network says nothing by itself: anyone on the path can send an ICMP error in the server's name. A
// check sends a probe through the tunnel to the server's own address each tick, so that an idle tunnel has something
// to answer, and samples the counts that only authenticated packets move; it ends as soon as one rose, or says gone()
// once its window passed without.
class TunnelLivenessCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelLivenessCheck)

public:
    // openvpn's "Auth read bytes" (what it decrypted and authenticated, its keep-alives among it) and the tunnel
    // device's received packets (what openvpn, or the kernel's data channel, wrote into it).
    enum class Count {
        authenticatedBytes,
        devicePackets,
    };

    static constexpr std::chrono::milliseconds defaultWindow = std::chrono::seconds(4);

    explicit TunnelLivenessCheck(QObject* parent = nullptr);

    void setWindow(std::chrono::milliseconds window);
    // Called at each tick; it hands the counts to counted(), at once or when they come.
    void setSampler(std::function<void()> sampler) { m_sampler = std::move(sampler); }
    // Where the probes go: the tunnel's device and the server's address inside the tunnel. No probe without both.
    void setProbeTarget(const QString& interfaceName, const QString& address);

    // Starts a check unless one runs, or one found the server a moment ago; gone() carries `reason`.
    void start(const QString& reason);
    void stop();
    bool isRunning() const { return m_window.isActive(); }

    void counted(Count count, quint64 value);

signals:
    void gone(const QString& reason);

private:
    void tick();

    QTimer m_window;
    QTimer m_tick;
    std::chrono::steady_clock::time_point m_quietUntil {};
    std::function<void()> m_sampler;
    QString m_interfaceName;
    QString m_address;
    QString m_reason;
    std::array<std::optional<quint64>, 2> m_baseline;
    quint16 m_sequence = 0;
};

} // namespace zarvo
