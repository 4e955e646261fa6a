#include "ZarvoPQC/Hash.h"

#include "ZarvoPQC/Keccak.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/random.h>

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

bool fillFromKernel(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// The kernel's random bytes fetched a page at a time, per thread: in a virtual machine one system
// call costs more than a whole encapsulation's arithmetic. The page is zeroed in a forked child
// (MADV_WIPEONFORK), which then finds it empty and never repeats its parent's bytes; it is kept out
// of core dumps, and bytes are wiped as they are handed out. Without MADV_WIPEONFORK every call
// goes to the kernel.
class RandomPool final
{
public:
    RandomPool() = default;
    ~RandomPool()
    {
        if (m_page) {
            wipe(m_page, pageBytes);
            munmap(m_page, pageBytes);
        }
    }
    RandomPool(const RandomPool&) = delete;
    RandomPool& operator=(const RandomPool&) = delete;

    bool take(std::span<std::uint8_t> out)
    {
        if (!m_page && !m_unavailable)
            map();
        if (!m_page || out.size() > sizeof m_page->bytes)
            return fillFromKernel(out);
        if (m_page->remaining < out.size()) {
            if (!fillFromKernel(m_page->bytes))
                return false;
            m_page->remaining = sizeof m_page->bytes;
        }
        std::uint8_t* next = m_page->bytes + sizeof m_page->bytes - m_page->remaining;
        std::memcpy(out.data(), next, out.size());
        wipe(next, out.size());
        m_page->remaining -= out.size();
        return true;
    }

private:
    static constexpr std::size_t pageBytes = 4096;
    struct Page
    {
        std::uint8_t bytes[pageBytes - sizeof(std::size_t)];
        std::size_t remaining; // zero after a fork
    };

    void map()
    {
        void* page = mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            m_unavailable = true;
            return;
        }
        if (madvise(page, pageBytes, MADV_WIPEONFORK) != 0) {
            munmap(page, pageBytes);
            m_unavailable = true;
            return;
        }
        madvise(page, pageBytes, MADV_DONTDUMP);
        m_page = static_cast<Page*>(page);
    }

    Page* m_page = nullptr;
    bool m_unavailable = false;
};

} // namespace

bool hashesAvailable()
{
    return sha3_256Md() && shake256Md();
}

void sha3_256(Pieces input, std::uint8_t out[32])
{
    digest(sha3_256Md(), input, out, 32, false);
}

// Only short inputs here (seeds and a hash), where OpenSSL's set-up for each call costs more than the
// one permutation.
void sha3_512(Pieces input, std::uint8_t out[64])
{
    keccak::Xof sponge(keccak::sha3_512Rate, input, keccak::Domain::sha3);
    std::uint8_t block[keccak::sha3_512Rate];
    sponge.squeezeBlocks(block, 1);
    std::memcpy(out, block, 64);
    wipe(block, sizeof block);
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
    thread_local RandomPool pool;
    return pool.take(out);
}

} // namespace zarvo::pqc
