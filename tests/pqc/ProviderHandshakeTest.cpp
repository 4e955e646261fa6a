/*
 * Runs TLS 1.3 handshakes in memory and checks which key-exchange group the two ends agree on. A
 * Side owns one OpenSSL library context and builds client or server SSL_CTX objects from it;
 * handshake() turns a pair of those into connections, drives them and returns a group number for
 * the tests to compare. The groups a Side can use depend on whether it loaded the module. An
 * SSL_CTX refers to the library context it was made from, so a Side has to outlive its contexts,
 * which the tests ensure by declaring the Sides first.
 */
#include "ProviderLibrary.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct SslContextFree
{
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree
{
    // SSL_free also releases the BIO attached by SSL_set_bio, so the ends of the pair need no
    // owner of their own.
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct CertificateFree
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;
using Ssl = std::unique_ptr<SSL, SslFree>;

// One side's OpenSSL: a library context with the default provider and, for the side that has it, the module.
class Side
{
public:
    explicit Side(bool withModule)
        : m_library(withModule)
    {
    }

    bool ready() const { return m_library.ready(); }

    // TLS 1.3 only; an empty list keeps OpenSSL's default groups.
    SslContext context(bool server, const std::string& groups) const
    {
        // Algorithms and groups are looked up in this Side's library context, not the process-wide
        // default, so two Sides in one process can differ.
        SslContext context(
            SSL_CTX_new_ex(m_library.get(), nullptr, server ? TLS_server_method() : TLS_client_method()));
        if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) != 1)
            return nullptr;
        // OpenSSL refuses the whole list when it holds an unknown group name; the null returned
        // here is what groupNames_areUnknownWithoutTheModule looks for.
        if (!groups.empty() && SSL_CTX_set1_groups_list(context.get(), groups.c_str()) != 1)
            return nullptr;
        if (server && !addCertificate(context.get()))
            return nullptr;
        return context;
    }

private:
    // A throw-away self-signed ECDSA P-256 certificate; the client does not verify it.
    bool addCertificate(SSL_CTX* context) const
    {
        const zarvo::test::Pkey key(EVP_PKEY_Q_keygen(m_library.get(), nullptr, "EC", "P-256"));
        std::unique_ptr<X509, CertificateFree> certificate(X509_new_ex(m_library.get(), nullptr));
        if (!key || !certificate)
            return false;
        // The name belongs to the certificate, so the entry added next changes the subject in
        // place and nothing is freed here. Setting the same name as issuer below makes the
        // certificate self-signed.
        X509_NAME* name = X509_get_subject_name(certificate.get());
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        // Valid for 3600 seconds from now, ample for a handshake that runs at once.
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
        // Signing comes after the names, dates and key, since the signature covers them. X509_sign
        // answers the signature's length, hence > 0 and not == 1. The SSL_CTX takes its own
        // references, so key and certificate may go at the end of this method.
        return X509_set_issuer_name(certificate.get(), name) == 1 && X509_set_pubkey(certificate.get(), key.get()) == 1
            && X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0
            && SSL_CTX_use_certificate(context, certificate.get()) == 1
            && SSL_CTX_use_PrivateKey(context, key.get()) == 1;
    }

    zarvo::test::ProviderLibrary m_library;
};

// Runs the handshake over a BIO pair until both sides finish or neither can move; answers the group
// the client sees negotiated (0 when the handshake failed).
int handshake(SSL_CTX* clientContext, SSL_CTX* serverContext)
{
    const Ssl client(SSL_new(clientContext));
    const Ssl server(SSL_new(serverContext));
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    // Size 0 selects OpenSSL's default buffer for each direction. The pair is made last, so a
    // failed SSL_new leaves no BIO behind.
    if (!client || !server || BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0) != 1)
        return 0;
    SSL_set_bio(client.get(), clientEnd, clientEnd);
    SSL_set_bio(server.get(), serverEnd, serverEnd);
    SSL_set_connect_state(client.get());
    SSL_set_accept_state(server.get());
    bool clientDone = false, serverDone = false;
    // Typically the client writes its hello in round one and the server its answer; both finish in
    // round two. A server that asks for another key share costs a further round. A stalled pair
    // keeps wanting to read until the 32 rounds are used up, and then counts as failed.
    for (int round = 0; round < 32 && !(clientDone && serverDone); ++round) {
        // The pairs are copied, but hold pointers, so setting *done changes the flags the outer
        // loop tests.
        for (auto [ssl, done] : { std::pair { client.get(), &clientDone }, std::pair { server.get(), &serverDone } }) {
            if (*done)
                continue;
            const int result = SSL_do_handshake(ssl);
            if (result == 1)
                *done = true;
            else if (const int error = SSL_get_error(ssl, result);
                     error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return 0;
        }
    }
    if (!clientDone || !serverDone)
        return 0;
    const auto clientGroup = static_cast<int>(SSL_get_negotiated_group(client.get()));
    const auto serverGroup = static_cast<int>(SSL_get_negotiated_group(server.get()));
    // -1 marks two finished sides that disagree on the group, distinct from the 0 of a failed
    // handshake.
    return clientGroup == serverGroup ? clientGroup : -1;
}

// libssl answers a provider's group as its code point with a flag bit, the built-in ones by their NID.
constexpr int providerGroup(int codePoint)
{
    // For example, code point 0x11EC becomes 0x10011EC, which cannot be mistaken for a small NID.
    return TLSEXT_nid_unknown | codePoint;
}

} // namespace

TEST(ProviderHandshake, everyGroupAlone_isNegotiatedWithItsCodePoint)
{
    const Side side(true);
    ASSERT_TRUE(side.ready());
    const std::pair<const char*, int> cases[] = {
        { "X25519MLKEM768", 0x11EC },
        { "SecP256r1MLKEM768", 0x11EB },
        { "SecP384r1MLKEM1024", 0x11ED },
        { "MLKEM512", 0x0200 },
        { "MLKEM768", 0x0201 },
        { "MLKEM1024", 0x0202 },
    };
    // With a single group on both sides there is nothing to fall back to: a group that does not
    // work shows up as 0, not as another group.
    for (const auto& [group, codePoint] : cases) {
        SCOPED_TRACE(group);
        const SslContext client = side.context(false, group);
        const SslContext server = side.context(true, group);
        ASSERT_TRUE(client && server);
        EXPECT_EQ(handshake(client.get(), server.get()), providerGroup(codePoint));
    }
}

TEST(ProviderHandshake, hybridFirstList_fallsBackOnlyWhereThePeerLacksTheModule)
{
    const Side withModule(true);
    const Side without(false);
    ASSERT_TRUE(withModule.ready() && without.ready());
    struct Case
    {
        const char* name;
        const Side& server;
        const char* serverGroups;
        int expected;
    };
    // Only the first row expects the hybrid. In the other two the expected common group is X25519,
    // reported as a plain NID without the flag bit.
    const Case cases[] = {
        { "server with the module", withModule, "X25519MLKEM768:X25519", providerGroup(0x11EC) },
        { "server without the module", without, "", NID_X25519 },
        { "server with the module, classical only", withModule, "X25519", NID_X25519 },
    };
    // One client context serves the three rows; handshake() makes a new SSL from it each time and
    // hands no session on.
    const SslContext client = withModule.context(false, "X25519MLKEM768:X25519");
    ASSERT_TRUE(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SslContext server = c.server.context(true, c.serverGroups);
        ASSERT_TRUE(server);
        EXPECT_EQ(handshake(client.get(), server.get()), c.expected);
    }
}

TEST(ProviderHandshake, groupNames_areUnknownWithoutTheModule)
{
    const Side without(false);
    ASSERT_TRUE(without.ready());
    EXPECT_FALSE(without.context(false, "X25519MLKEM768:X25519"));
    // The counterpart to the line above: the same Side accepts a known name, so the refusal comes
    // from the hybrid's name and not from the setup.
    EXPECT_TRUE(without.context(false, "X25519"));
}
