#pragma once

#include "ZarvoFoundation/SerialQueueSet.h"
#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelper/Core/ReplyOnce.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/CallerAuthorisation.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoRootService/PerUserLimit.h"
#include "ZarvoRootService/UserDataRoots.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace zarvo {

class OpenVPNSupervisor;
class SignatureVerifier;

// Carries out the calls of admitted clients. Holds no state per connection. Each call is first decided
// by the helper's authorisation table (ServiceAuthorisations::helper()); a refused one is answered
// (1, "not_authorized"). Questions to polkit wait on the server's thread's event loop, never on a worker;
// quick answers come on the server's thread; everything that reads the machine (whether a call reaches beyond its
// caller, its paths) or waits for a tool or a process runs on the service's own workers, among the caller's calls in
// flight. The lines a user's calls cause (refusals, containment, openvpn starts) go through the helper's LimitedLog.
// What a call decided for the caller's own things alone is judged again where it acts, under the lock of what it acts
// on: another user's tunnel or process found there is refused the same.
class HelperService final
{
public:
    // Calls one user may have in flight (waiting for polkit or a worker, or running on one): half the
    // workers, so that one user's calls never keep another's waiting. One more is refused at once.
    static constexpr int maxCallsPerUser = 8;
    static constexpr int workerCount = 2 * maxCallsPerUser;

    // `verifier` checks update packages, with the key that admits clients; `authority` answers for an
    // administrator (polkit).
    HelperService(HelperSettings settings, std::shared_ptr<const SignatureVerifier> verifier,
        std::shared_ptr<AuthorityQuestions> authority);
    ~HelperService();

    // On the server's thread. `connection` is the caller's: when it goes, a question still waiting for
    // polkit is withdrawn and the call dropped. False, with nothing answered, for a call beyond the user's calls in
    // flight: the caller answers it (or not) and logs nothing more.
    bool handle(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply,
        const QObject& connection) const;

private:
    // The path confined to the data root of the caller (the uid the kernel gave for the socket).
    std::optional<QString> confine(const QString& path, const AdmittedClient& client) const;
    // The paths a call names, each confined, or empty when any of them is refused.
    bool confinesAll(const HelperCall& call, const AdmittedClient& client) const;
    bool isAgentLog(const HelperCall& call) const;
    // The call reaches past the caller's own things: another user's or root's process, another user's
    // tunnel, the endpoint agent's logs.
    bool reachesBeyondCaller(const HelperCall& call, const AdmittedClient& client) const;
    // On the server's thread: asks for the call's authorisation, unless the caller's connection has gone.
    void decide(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, bool beyondCaller,
        bool confined, const QObject& connection, const PerUserLimit::Slot& slot) const;
    // On the server's thread, once the call is authorised; `slot` is the call's place among its user's calls in
    // flight, held until its work is done. `confined`: every path the call names lies where the caller may go.
    void proceed(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, bool beyondCaller,
        bool confined, const PerUserLimit::Slot& slot) const;
    void serve(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, bool beyondCaller,
        const PerUserLimit::Slot& slot) const;
    void stopOpenVPN(const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const;
    void forceReset(const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const;
    void onWorker(std::function<void()> work) const;
    void readLog(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const;
    // The install runs after the reply and keeps `slot` until it ends, among its user's calls in flight.
    void installPackage(const QString& path, const AdmittedClient& client, const SharedReply& reply,
        const PerUserLimit::Slot& slot) const;
    void uninstall(const SharedReply& reply) const;
    // Runs `work` on the server's thread once `seconds` (of the settings) have passed; the wait holds no thread,
    // and what still waits when the service goes is dropped.
    void later(double seconds, std::function<void()> work) const;

    HelperSettings m_settings;
    UserDataRoots m_dataRoots;
    std::shared_ptr<const SignatureVerifier> m_verifier;
    // On the server's thread, whose event loop tells the held back counts.
    std::shared_ptr<LimitedLog> m_log;
    std::unique_ptr<OpenVPNSupervisor> m_supervisor;
    CallerAuthorisation m_authorisation;
    PerUserLimit m_callsInFlight { maxCallsPerUser };
    std::unique_ptr<QObject> m_timers; // on the server's thread: the context of the delays
    // Declared last: its work is finished before the rest goes.
    mutable SerialQueueSet m_workers { "HelperWorker", workerCount };
};

} // namespace zarvo
