#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace zarvo {

// Whether the server of an up tunnel still answers, told only by what openvpn authenticated. A socket error or a
// change of the network says nothing by itself: anyone on the path can send an ICMP error in the server's name. A
// check sends a probe through the tunnel to the server's own address each tick, so that an idle tunnel has something
// to answer, and samples the counts that only authenticated packets move; it ends as soon as one rose or an answer
// came out of the tunnel, or says gone() once its window passed without.
//
// The window waits out two of the server's keep-alives and a margin, so that a server that answers no ping (a
// firewalled tun device, or one that stopped answering: ICMP rate limits) is told alive by its keep-alives alone,
// whatever anyone forges. Only after a change of this host's own network, which no one outside can forge, does a server
// that has answered a probe in this session get the short window.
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
    // Beyond the server's keep-alive interval: its timer, the path's delay and openvpn's one-second counts.
    static constexpr std::chrono::milliseconds keepAliveMargin = std::chrono::seconds(2);

    explicit TunnelLivenessCheck(QObject* parent = nullptr);
    ~TunnelLivenessCheck() override;

    // The window after a change of the network, for a server that has answered a probe in this session.
    void setWindow(std::chrono::milliseconds window);
    // Called at each tick; it hands the counts to counted(), at once or when they come.
    void setSampler(std::function<void()> sampler) { m_sampler = std::move(sampler); }
    // Where the probes go: the tunnel's device and the server's address inside the tunnel. No probe without both.
    void setProbeTarget(const QString& interfaceName, const QString& address);
    // The server's keep-alive interval, from its pushed options.
    void setServerPing(std::optional<std::chrono::seconds> interval) { m_serverPing = interval; }
    // A new session: forgets the target, the keep-alive interval and whether the server answered a probe.
    void reset();

    // Starts a check unless one runs, or one found the server a moment ago; gone() carries `reason`. `quietFor` is
    // how long nothing authenticated has come in already, which the window counts as waited.
    void start(const QString& reason, std::chrono::milliseconds quietFor = {});
    // The same after a change of this host's network: a server known to answer probes gets the short window.
    void startAfterNetworkChange(const QString& reason);
    void stop();
    bool isRunning() const { return m_window.isActive(); }
    // How long a check started by start() waits, before `quietFor`.
    std::chrono::milliseconds window() const;
    bool serverAnswersProbes() const { return m_serverAnswered; }

    void counted(Count count, quint64 value);

signals:
    void gone(const QString& reason);

private:
    void begin(const QString& reason, std::chrono::milliseconds window);
    void tick();
    void sendProbe();
    void readAnswers(bool counting);
    void alive(const char* sign);

    QTimer m_window;
    QTimer m_tick;
    std::chrono::milliseconds m_answeringWindow = defaultWindow;
    std::chrono::steady_clock::time_point m_quietUntil {};
    std::function<void()> m_sampler;
    std::unique_ptr<QSocketNotifier> m_answers;
    QString m_interfaceName;
    QString m_address;
    QString m_reason;
    std::optional<std::chrono::seconds> m_serverPing;
    std::array<std::optional<quint64>, 2> m_baseline;
    quint16 m_sequence = 0;
    bool m_serverAnswered = false;
    bool m_noProbeSaid = false; // why no probe goes out is logged once a session
};

} // namespace zarvo
