// Full TLS 1.3 handshakes, client and server in this process over a BIO pair, with an ECDSA P-256
// certificate and one key-exchange group; prints the processor time per handshake as JSON.
//
// Usage: tls_group_handshake <provider module> <group> <handshakes>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "tls_group_handshake: %s\n", what);
    return 2;
}

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool useSelfSignedCertificate(OSSL_LIB_CTX* libctx, SSL_CTX* context)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(libctx, nullptr, "EC", "P-256");
    X509* certificate = X509_new_ex(libctx, nullptr);
    bool ok = key && certificate;
    if (ok) {
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        ok = X509_set_issuer_name(certificate, name) == 1 && X509_set_pubkey(certificate, key) == 1
            && X509_sign(certificate, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(context, certificate) == 1
            && SSL_CTX_use_PrivateKey(context, key) == 1;
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

SSL_CTX* makeContext(OSSL_LIB_CTX* libctx, bool server, const char* group)
{
    SSL_CTX* context = SSL_CTX_new_ex(libctx, nullptr, server ? TLS_server_method() : TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    // Every handshake is a full one.
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_set1_groups_list(context, group) != 1 || (server && !useSelfSignedCertificate(libctx, context))) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

// One handshake; the group both sides report, or -1.
int handshakeOnce(SSL_CTX* clientContext, SSL_CTX* serverContext)
{
    SSL* client = SSL_new(clientContext);
    SSL* server = SSL_new(serverContext);
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    int group = -1;
    if (client && server && BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0) == 1) {
        SSL_set_bio(client, clientEnd, clientEnd);
        SSL_set_bio(server, serverEnd, serverEnd);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        int clientDone = 0, serverDone = 0;
        for (int step = 0; step < 32 && !(clientDone && serverDone); ++step) {
            if (!clientDone)
                clientDone = SSL_do_handshake(client) == 1;
            if (!serverDone)
                serverDone = SSL_do_handshake(server) == 1;
        }
        const long seen = SSL_get_negotiated_group(client);
        if (clientDone && serverDone && seen == SSL_get_negotiated_group(server))
            group = int(seen);
    }
    SSL_free(client);
    SSL_free(server);
    return group;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: tls_group_handshake <provider module> <group> <handshakes>");
    const int count = std::atoi(argv[3]);
    if (count < 1)
        return fail("the number of handshakes must be at least 1");
    OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();
    // Both measurements load the module, so the classical side pays what the hybrid side pays for it.
    if (!libctx || !OSSL_PROVIDER_load(libctx, "default") || !OSSL_PROVIDER_load(libctx, argv[1]))
        return fail("cannot load the providers");
    SSL_CTX* client = makeContext(libctx, false, argv[2]);
    SSL_CTX* server = makeContext(libctx, true, argv[2]);
    if (!client || !server)
        return fail("cannot set up TLS with that group");

    // The first handshake tells the group as libssl numbers it; every later one must agree.
    const int expected = handshakeOnce(client, server);
    if (expected < 0)
        return fail("the handshake failed");
    const double start = processSeconds();
    for (int i = 0; i < count; ++i) {
        if (handshakeOnce(client, server) != expected)
            return fail("a handshake failed or used another group");
    }
    const double seconds = processSeconds() - start;
    std::printf("{\"group\": \"%s\", \"negotiated\": %d, \"handshakes\": %d, \"cpu_us_per_handshake\": %.2f}\n",
        argv[2], expected, count, seconds * 1e6 / count);
    SSL_CTX_free(client);
    SSL_CTX_free(server);
    OSSL_LIB_CTX_free(libctx);
    return 0;
}
