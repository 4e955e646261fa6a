#include "ZarvoRootService/ClientAdmission.h"

#include "ZarvoFoundation/ProcessTable.h"

#include <QFile>
#include <QFileInfo>

namespace zarvo {

ClientAdmission::ClientAdmission(
    SignatureVerifier verifier, QSet<QString> allowedIdentifiers, AdmissionVerdicts::Clock now)
    : m_verifier(std::move(verifier))
    , m_allowedIdentifiers(std::move(allowedIdentifiers))
    , m_verdicts(std::make_shared<AdmissionVerdicts>(std::move(now)))
{
}

namespace {

// The word the client's refusal table shows its text for.
const QString namespacedClient = QStringLiteral(
    "namespaced_client: the client runs in a user or pid namespace of its own, where the process id on its "
    "requests cannot be trusted");

} // namespace

std::expected<AdmittedClient, AdmissionRefusal> ClientAdmission::admit(const PeerIdentity& peer) const
{
    if (!sharesServiceNamespaces(peer.pid))
        return std::unexpected(AdmissionRefusal { namespacedClient });
    const auto executable = executablePath(peer.pid);
    const auto file = executableFile(peer.pid);
    if (!executable || !file)
        return std::unexpected(AdmissionRefusal { PeerError { PeerError::Code::noExecutable }.description() });
    // The bytes come from the running image; the signature from beside the path it was started from.
    // A program replaced after start no longer matches its neighbour's digest.
    VerifiedFiles read;
    const auto signer = m_verifier.verify(ProcessTable::executableHandle(peer.pid),
        CodeSignature::signaturePath(*executable), &read, maxChangeableProgramSize);
    if (!signer) {
        if (signer.error().code == SignatureError::Code::signatureMissing)
            return std::unexpected(AdmissionRefusal { QStringLiteral("client is not signed: ") + *executable });
        return std::unexpected(AdmissionRefusal { QStringLiteral("client is not signed by the trusted key (")
            + signer.error().description() + QStringLiteral("): ") + *executable });
    }
    if (!m_allowedIdentifiers.contains(signer->identifier))
        return std::unexpected(
            AdmissionRefusal { QStringLiteral("permission denied for signing identifier ") + signer->identifier });
    // The program checked is the one the process still runs.
    if (executableFile(peer.pid) != file || processStartTime(peer.pid) != peer.startTime)
        return std::unexpected(AdmissionRefusal { QStringLiteral("the client changed while it was checked") });
    if (read.unforgeable && ExecutableFile { read.content.device, read.content.inode } == *file)
        m_verdicts->remember({ *executable, read.content, read.signature }, signer->identifier);
    return AdmittedClient { peer, *executable, signer->identifier, *file };
}

void ClientAdmission::remember(const QStringList& programs) const
{
    for (const QString& program : programs) {
        // The path as the kernel names a process's program.
        const QString path = QFileInfo(program).canonicalFilePath();
        if (path.isEmpty())
            continue;
        VerifiedFiles read;
        const auto signer = m_verifier.verify(path, CodeSignature::signaturePath(path), &read);
        if (signer && read.unforgeable && m_allowedIdentifiers.contains(signer->identifier))
            m_verdicts->remember({ path, read.content, read.signature }, signer->identifier);
    }
}

std::optional<AdmittedClient> ClientAdmission::admitKnown(const PeerIdentity& peer) const
{
    // The path and the identity of the running program come from the kernel's own records (no file
    // system is asked); only a path with a verdict on it, which lies in folders only root may change,
    // is looked up for its signature file.
    const auto executable = executablePath(peer.pid);
    if (!executable || !sharesServiceNamespaces(peer.pid))
        return std::nullopt;
    const auto running = FileIdentity::known(QFile::encodeName(ProcessTable::executableHandle(peer.pid)), true);
    if (!running)
        return std::nullopt;
    const auto verdict = m_verdicts->find(*executable, *running);
    if (!verdict)
        return std::nullopt;
    const auto signature = FileIdentity::known(QFile::encodeName(CodeSignature::signaturePath(*executable)), false);
    if (signature != verdict->first)
        return std::nullopt;
    // The program looked at was that of the process that connected, not of a later one under its pid.
    if (processStartTime(peer.pid) != peer.startTime)
        return std::nullopt;
    return AdmittedClient { peer, *executable, verdict->second, { running->device, running->inode } };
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
