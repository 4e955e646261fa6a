#include "ZarvoPQC/Hash.h"

#include "ZarvoPQC/Keccak.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/random.h>

namespace zarvo::pqc {

namespace {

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

namespace {

void squeeze(keccak::Xof& sponge, std::size_t rate, std::uint8_t* out, std::size_t length)
{
    std::uint8_t block[keccak::shake128Rate];
    for (std::size_t done = 0; done < length; done += rate) {
        sponge.squeezeBlocks(block, 1);
        std::memcpy(out + done, block, std::min(rate, length - done));
    }
    wipe(block, sizeof block);
}

} // namespace

void sha3_256(Pieces input, std::uint8_t out[32])
{
    keccak::Xof sponge(keccak::sha3_256Rate, input, keccak::Domain::sha3);
    squeeze(sponge, keccak::sha3_256Rate, out, 32);
}

void sha3_512(Pieces input, std::uint8_t out[64])
{
    keccak::Xof sponge(keccak::sha3_512Rate, input, keccak::Domain::sha3);
    squeeze(sponge, keccak::sha3_512Rate, out, 64);
}

void shake256(Pieces input, std::span<std::uint8_t> out)
{
    keccak::Xof sponge(keccak::shake256Rate, input);
    squeeze(sponge, keccak::shake256Rate, out.data(), out.size());
}

bool equalInConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        difference |= x ^ y;
    }
    for (; i < length; ++i)
        difference |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    return difference == 0;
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
