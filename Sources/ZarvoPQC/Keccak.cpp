#include "ZarvoPQC/Keccak.h"

#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/KeccakTables.h"
#include "ZarvoPQC/Path.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace zarvo::pqc::keccak {

namespace {

std::uint64_t loadLittleEndian(const std::uint8_t* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = std::byteswap(value);
    return value;
}

void storeLittleEndian(std::uint64_t value, std::uint8_t* bytes)
{
    if constexpr (std::endian::native == std::endian::big)
        value = std::byteswap(value);
    std::memcpy(bytes, &value, sizeof value);
}

// The domain bits and the first padding bit, then the last padding bit at the end of the block.
void padBlock(std::uint8_t* block, std::size_t filled, std::size_t rate, Domain domain = Domain::shake)
{
    block[filled] ^= domain == Domain::shake ? 0x1f : 0x06;
    block[rate - 1] ^= 0x80;
}

} // namespace

namespace {

// One round from `in` to `out`, a row of the output at a time so that few values are live at once.
inline void keccakRound(const std::uint64_t* in, std::uint64_t* out, std::uint64_t roundConstant)
{
    std::uint64_t c[5], d[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
        c[x] = in[x] ^ in[x + 5] ^ in[x + 10] ^ in[x + 15] ^ in[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
        d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
    for (int y = 0; y < 5; ++y) {
        std::uint64_t b[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) {
            const int source = keccakTables.piSource[x + 5 * y];
            b[x] = std::rotl(in[source] ^ d[source % 5], keccakTables.rho[source]);
        }
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
            out[x + 5 * y] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
    }
    out[0] ^= roundConstant;
}

} // namespace

void permute(State& a, State& e)
{
    for (int round = 0; round < 24; round += 2) {
        keccakRound(a.data(), e.data(), keccakTables.roundConstants[round]);
        keccakRound(e.data(), a.data(), keccakTables.roundConstants[round + 1]);
    }
}

void permuteX4(StateX4& states, StateX4& scratch, int used)
{
    if (useAvx2()) {
        permuteX4Avx2(states, scratch);
        return;
    }
    State one, oneScratch;
    for (int lane = 0; lane < used; ++lane) {
        for (int i = 0; i < 25; ++i)
            one[i] = states.lanes[i][lane];
        permute(one, oneScratch);
        for (int i = 0; i < 25; ++i)
            states.lanes[i][lane] = one[i];
    }
    wipe(one.data(), sizeof one);
    wipe(oneScratch.data(), sizeof oneScratch);
}

Xof::Xof(std::size_t rate, Pieces input, Domain domain)
    : m_rate(rate)
{
    std::uint8_t block[shake128Rate] {};
    std::size_t filled = 0;
    auto absorbBlock = [&] {
        for (std::size_t i = 0; i < m_rate / 8; ++i)
            m_state[i] ^= loadLittleEndian(block + 8 * i);
        permute(m_state, m_scratch);
        filled = 0;
        std::memset(block, 0, sizeof block);
    };
    for (Bytes piece : input) {
        for (std::uint8_t byte : piece) {
            block[filled++] = byte;
            if (filled == m_rate)
                absorbBlock();
        }
    }
    padBlock(block, filled, m_rate, domain);
    for (std::size_t i = 0; i < m_rate / 8; ++i)
        m_state[i] ^= loadLittleEndian(block + 8 * i);
    wipe(block, sizeof block);
}

Xof::~Xof()
{
    wipe(m_state.data(), sizeof m_state);
    wipe(m_scratch.data(), sizeof m_scratch);
}

void Xof::squeezeBlocks(std::uint8_t* out, std::size_t blocks)
{
    for (std::size_t block = 0; block < blocks; ++block, out += m_rate) {
        permute(m_state, m_scratch);
        for (std::size_t i = 0; i < m_rate / 8; ++i)
            storeLittleEndian(m_state[i], out + 8 * i);
    }
}

XofX4::XofX4(
    std::size_t rate, Bytes seed, const std::array<std::uint16_t, 4>& indices, std::size_t indexBytes, int used)
    : m_rate(rate)
    , m_used(used)
{
    // A longer input would need more than one block: a mistake in the caller, never data.
    if (seed.size() + indexBytes >= rate)
        std::abort();
    for (int lane = 0; lane < 4; ++lane) {
        std::uint8_t block[shake128Rate] {};
        std::memcpy(block, seed.data(), seed.size());
        for (std::size_t i = 0; i < indexBytes; ++i)
            block[seed.size() + i] = static_cast<std::uint8_t>(indices[lane] >> (8 * i));
        padBlock(block, seed.size() + indexBytes, rate);
        for (std::size_t i = 0; i < rate / 8; ++i)
            m_states.lanes[i][lane] = loadLittleEndian(block + 8 * i);
        wipe(block, sizeof block);
    }
}

XofX4::~XofX4()
{
    wipe(&m_states, sizeof m_states);
    wipe(&m_scratch, sizeof m_scratch);
}

void XofX4::squeezeBlocks(const std::array<std::uint8_t*, 4>& out, std::size_t blocks)
{
    for (std::size_t block = 0; block < blocks; ++block) {
        permuteX4(m_states, m_scratch, m_used);
        for (int lane = 0; lane < m_used; ++lane)
            for (std::size_t i = 0; i < m_rate / 8; ++i)
                storeLittleEndian(m_states.lanes[i][lane], out[lane] + block * m_rate + 8 * i);
    }
}

} // namespace zarvo::pqc::keccak
