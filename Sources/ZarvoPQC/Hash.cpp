#include "ZarvoPQC/Hash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zarvo::pqc {

namespace {

// Fetched once, as OpenSSL's implicit fetch by name on every call costs more than a small hash, and
// released when the library is unloaded. Null when the configured providers lack one.
class Algorithm final
{
public:
    explicit Algorithm(const char* name)
        : m_md(EVP_MD_fetch(nullptr, name, nullptr))
    {
    }
    ~Algorithm() { EVP_MD_free(m_md); }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;

    const EVP_MD* md() const { return m_md; }

private:
    EVP_MD* m_md;
};

const EVP_MD* sha3_256Md()
{
    static const Algorithm algorithm("SHA3-256");
    return algorithm.md();
}
const EVP_MD* sha3_512Md()
{
    static const Algorithm algorithm("SHA3-512");
    return algorithm.md();
}
const EVP_MD* shake128Md()
{
    static const Algorithm algorithm("SHAKE128");
    return algorithm.md();
}
const EVP_MD* shake256Md()
{
    static const Algorithm algorithm("SHAKE256");
    return algorithm.md();
}

struct Context
{
    Context()
        : ctx(EVP_MD_CTX_new())
    {
    }
    ~Context() { EVP_MD_CTX_free(ctx); }
    EVP_MD_CTX* ctx;
};

// A hash that cannot run leaves no safe way on: the caller would use unset key material.
void check(int ok)
{
    if (ok != 1)
        std::abort();
}

void digest(const EVP_MD* md, Pieces input, std::uint8_t* out, std::size_t length, bool xof)
{
    // One context per thread instead of an allocation per call.
    thread_local Context context;
    check(context.ctx != nullptr);
    check(EVP_DigestInit_ex2(context.ctx, md, nullptr));
    for (Bytes piece : input)
        check(EVP_DigestUpdate(context.ctx, piece.data(), piece.size()));
    if (xof)
        check(EVP_DigestFinalXOF(context.ctx, out, length));
    else
        check(EVP_DigestFinal_ex(context.ctx, out, nullptr));
    // The sponge keeps the last input block (a seed, the encryption coins) even after a new start;
    // only releasing the algorithm's state clears it.
    check(EVP_MD_CTX_reset(context.ctx));
}

} // namespace

bool hashesAvailable()
{
    return sha3_256Md() && sha3_512Md() && shake128Md() && shake256Md();
}

void sha3_256(Pieces input, std::uint8_t out[32])
{
    digest(sha3_256Md(), input, out, 32, false);
}

void sha3_512(Pieces input, std::uint8_t out[64])
{
    digest(sha3_512Md(), input, out, 64, false);
}

void shake128(Pieces input, std::span<std::uint8_t> out)
{
    digest(shake128Md(), input, out.data(), out.size(), true);
}

void shake256(Pieces input, std::span<std::uint8_t> out)
{
    digest(shake256Md(), input, out.data(), out.size(), true);
}

void wipe(void* data, std::size_t length)
{
    // The C library's memset, kept from being optimised away: faster than OPENSSL_cleanse on the
    // kilobytes of samplers' state wiped per operation.
    explicit_bzero(data, length);
}

bool randomBytes(std::span<std::uint8_t> out)
{
    // The private generator, seeded from the operating system and kept apart from the one for
    // public values: a system call per key pair or encapsulation costs more than the arithmetic.
    return out.size() <= INT_MAX && RAND_priv_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

} // namespace zarvo::pqc
