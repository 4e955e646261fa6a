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
    if (!executable)
        return std::unexpected(AdmissionRefusal { description(executable.error()) });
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
    return AdmittedClient { peer, *executable, signer->identifier };
}

std::expected<void, AdmissionRefusal> checkFrameSender(
    const PeerIdentity& admitted, const std::optional<FrameSender>& sender)
{
    if (!sender)
        return std::unexpected(AdmissionRefusal { QStringLiteral("a request came from more than one process") });
    if (sender->pid != admitted.pid || sender->uid != admitted.uid
        || processStartTime(sender->pid) != admitted.startTime)
        return std::unexpected(
            AdmissionRefusal { QStringLiteral("a request came from another process than the admitted one") });
    return {};
}

} // namespace zarvo
