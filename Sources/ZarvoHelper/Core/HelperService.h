#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelper/Core/ReplyOnce.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/CallerAuthorisation.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoRootService/UserDataRoots.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThreadPool;

namespace zarvo {

class OpenVPNSupervisor;
class SignatureVerifier;

// Carries out the calls of admitted clients. Holds no state per connection. Each call is first decided
// by the helper's authorisation table (ServiceAuthorisations::helper()); a refused one is answered
// (1, "not_authorized"). Quick answers come on the server's thread; everything that waits for a tool, a
// process or polkit runs on the service's own workers.
class HelperService final
{
public:
    // `verifier` checks update packages, with the key that admits clients.
    HelperService(HelperSettings settings, std::shared_ptr<const SignatureVerifier> verifier);
    ~HelperService();

    void handle(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const;

private:
    // The path confined to the data root of the caller (the uid the kernel gave for the socket).
    std::optional<QString> confine(const QString& path, const AdmittedClient& client) const;
    // The paths a call names, each confined, or empty when any of them is refused.
    bool confinesAll(const HelperCall& call, const AdmittedClient& client) const;
    bool isAgentLog(const HelperCall& call) const;
    // The call reaches past the caller's own things: another user's or root's process, another user's
    // tunnel, the endpoint agent's logs.
    bool reachesBeyondCaller(const HelperCall& call, const AdmittedClient& client) const;
    // On the server's thread, once the call is authorised.
    void proceed(
        const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const;
    void serve(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const;
    void onWorker(std::function<void()> work) const;
    void readLog(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const;
    void installPackage(const QString& path, const AdmittedClient& client, const SharedReply& reply) const;
    void uninstall(const SharedReply& reply) const;
    void sleepFor(double seconds) const;

    HelperSettings m_settings;
    UserDataRoots m_dataRoots;
    std::shared_ptr<const SignatureVerifier> m_verifier;
    std::unique_ptr<OpenVPNSupervisor> m_supervisor;
    CallerAuthorisation m_authorisation;
    std::unique_ptr<QObject> m_context; // the server's thread, for calls authorised on a worker
    std::unique_ptr<QThreadPool> m_workers; // declared last: its work is finished before the rest goes
};

} // namespace zarvo
