#pragma once

#include "ZarvoFoundation/StampedFrameReader.h"
#include "ZarvoRootService/AdmissionVerdicts.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>

namespace zarvo {

struct AdmittedClient
{
    PeerIdentity peer;
    QString executable;
    QString identifier;
    ExecutableFile file; // the program that was checked, which every frame's sender must still run
};

struct AdmissionRefusal
{
    QString reason;
};

// Decides whether the process on the other end of a socket may talk to a root service: it must be
// identifiable, live in the service's own user and pid namespaces (so that no process can stamp its bytes
// with the client's pid), and the program it runs must carry a valid signature of the trusted key under one of the
// allowed identifiers. The uid of the admitted client is the kernel's, never something it says.
// admit() reads the program's files and hashes it: it may take long, and is safe on any thread. A program
// admitted before, whose files no user can change, is admitted again by admitKnown() from the identities of
// its files alone.
class ClientAdmission final
{
public:
    // `now` is the wall clock in nanoseconds, for the verdicts kept (AdmissionVerdicts).
    ClientAdmission(SignatureVerifier verifier, QSet<QString> allowedIdentifiers, AdmissionVerdicts::Clock now = {});

    // A program a user could change is read again on every connection: one larger than this is refused unread.
    // The product's programs, larger, lie in folders only root may change.
    static constexpr qint64 maxChangeableProgramSize = qint64(256) << 20;

    // `peer` as peerIdentity() took it from the socket.
    std::expected<AdmittedClient, AdmissionRefusal> admit(const PeerIdentity& peer) const;
    // Judges the programs at these paths as admit() would judge a process running them, and keeps the verdicts of
    // those admitted, so that their clients are admitted by admitKnown() from the first. May take long.
    void remember(const QStringList& programs) const;
    // The client, when a verdict kept for the program the peer runs and for its signature file still
    // holds; empty when admit() must judge. Reads no file's content and waits on no file system, so it
    // may run on the service's own thread.
    std::optional<AdmittedClient> admitKnown(const PeerIdentity& peer) const;

private:
    SignatureVerifier m_verifier;
    QSet<QString> m_allowedIdentifiers;
    // Shared by the copies of one admission, as the verifier's digests are.
    std::shared_ptr<AdmissionVerdicts> m_verdicts;
};

// Whether a frame on an admitted connection came from the admitted process itself: the one the kernel
// stamped on all its bytes (a stamp only a process that owns the admitted one's pid namespace could forge,
// and admission took only clients in the service's own), with the admitted pid and uid, still the process that started
// back then and still running the program that was checked. Whatever else holds the socket (a child it forked before a
// signed program took over its pid, say, or another program the admitted one executed) is refused.
std::expected<void, AdmissionRefusal> checkFrameSender(
    const AdmittedClient& admitted, const std::optional<FrameSender>& sender);

} // namespace zarvo
