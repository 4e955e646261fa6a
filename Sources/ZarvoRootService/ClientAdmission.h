#pragma once

#include "ZarvoFoundation/StampedFrameReader.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QSet>
#include <QString>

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
// identifiable, and the program it runs must carry a valid signature of the trusted key under one of the
// allowed identifiers. The uid of the admitted client is the kernel's, never something it says.
// admit() reads the program's files and hashes it: it may take long, and is safe on any thread.
class ClientAdmission final
{
public:
    ClientAdmission(SignatureVerifier verifier, QSet<QString> allowedIdentifiers);

    // `peer` as peerIdentity() took it from the socket.
    std::expected<AdmittedClient, AdmissionRefusal> admit(const PeerIdentity& peer) const;

private:
    SignatureVerifier m_verifier;
    QSet<QString> m_allowedIdentifiers;
};

// Whether a frame on an admitted connection came from the admitted process itself: the one the kernel
// stamped on all its bytes, with the admitted pid and uid, still the process that started back then and
// still running the program that was checked. Whatever else holds the socket (a child it forked before a
// signed program took over its pid, say, or another program the admitted one executed) is refused.
std::expected<void, AdmissionRefusal> checkFrameSender(
    const AdmittedClient& admitted, const std::optional<FrameSender>& sender);

} // namespace zarvo
