#include "ZarvoRootService/ClientAdmission.h"

namespace zarvo {

ClientAdmission::ClientAdmission(SignatureVerifier verifier, QSet<QString> allowedIdentifiers)
    : m_verifier(std::move(verifier))
    , m_allowedIdentifiers(std::move(allowedIdentifiers))
{
}

std::expected<AdmittedClient, AdmissionRefusal> ClientAdmission::admit(const PeerIdentity& peer) const
{
    const auto executable = executablePath(peer.pid);
    const auto file = executableFile(peer.pid);
    if (!executable || !file)
        return std::unexpected(AdmissionRefusal { description(PeerError::noExecutable) });
    // The bytes come from the running image; the signature from beside the path it was started from.
    // A program replaced after start no longer matches its neighbour's digest.
    const auto signer = m_verifier.verify(runningExecutableHandle(peer.pid), CodeSignature::signaturePath(*executable));
    if (!signer) {
        if (signer.error() == SignatureError::signatureMissing)
            return std::unexpected(AdmissionRefusal { QStringLiteral("client is not signed: ") + *executable });
        return std::unexpected(AdmissionRefusal { QStringLiteral("client is not signed by the trusted key (")
            + description(signer.error()) + QStringLiteral("): ") + *executable });
    }
    if (!m_allowedIdentifiers.contains(signer->identifier))
        return std::unexpected(
            AdmissionRefusal { QStringLiteral("permission denied for signing identifier ") + signer->identifier });
    // The program checked is the one the process still runs.
    if (executableFile(peer.pid) != file || processStartTime(peer.pid) != peer.startTime)
        return std::unexpected(AdmissionRefusal { QStringLiteral("the client changed while it was checked") });
    return AdmittedClient { peer, *executable, signer->identifier, *file };
}

std::expected<void, AdmissionRefusal> checkFrameSender(
    const AdmittedClient& client, const std::optional<FrameSender>& sender)
{
    const PeerIdentity& admitted = client.peer;
    if (!sender)
        return std::unexpected(AdmissionRefusal { QStringLiteral("a request came from more than one process") });
    if (sender->pid != admitted.pid || sender->uid != admitted.uid
        || processStartTime(sender->pid) != admitted.startTime)
        return std::unexpected(
            AdmissionRefusal { QStringLiteral("a request came from another process than the admitted one") });
    if (executableFile(sender->pid) != client.file)
        return std::unexpected(
            AdmissionRefusal { QStringLiteral("a request came from another program than the admitted one") });
    return {};
}

} // namespace zarvo
