#pragma once

#include "ZarvoPQC/Hash.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The Keccak permutation and SHAKE squeezed a block at a time, one instance or four side by side.
// The one-shot hashes stay in Hash.h; these serve the samplers, which read long outputs in steps.
namespace zarvo::pqc::keccak {

inline constexpr std::size_t shake128Rate = 168;
inline constexpr std::size_t shake256Rate = 136;
inline constexpr std::size_t sha3_512Rate = 72;

// The suffix that tells the functions apart before the padding.
enum class Domain { shake, sha3 };

using State = std::array<std::uint64_t, 25>;
// Four states lane by lane: lanes[i] holds lane i of each of the four.
struct alignas(32) StateX4
{
    std::uint64_t lanes[25][4];
};

// `scratch` holds intermediate values of the state; the caller wipes it once done.
void permute(State& state, State& scratch);
// The AVX2 form when the path allows it, otherwise four portable permutations of the first `used`.
void permuteX4(StateX4& states, StateX4& scratch, int used);

// SHAKE128 or SHAKE256 (by its rate) of the concatenated pieces; with Domain::sha3 the first block is
// the hash of that rate.
class Xof final
{
public:
    Xof(std::size_t rate, Pieces input, Domain domain = Domain::shake);
    ~Xof();
    Xof(const Xof&) = delete;
    Xof& operator=(const Xof&) = delete;

    // Writes the next `blocks` blocks of rate bytes.
    void squeezeBlocks(std::uint8_t* out, std::size_t blocks);

private:
    State m_state {};
    State m_scratch;
    std::size_t m_rate;
};

// Four SHAKE instances of one rate over seed || index, the index little-endian in indexBytes (1 or
// 2) bytes; the seed and index fit in one block. Only the first `used` outputs are written.
class XofX4 final
{
public:
    XofX4(std::size_t rate, Bytes seed, const std::array<std::uint16_t, 4>& indices, std::size_t indexBytes, int used);
    ~XofX4();
    XofX4(const XofX4&) = delete;
    XofX4& operator=(const XofX4&) = delete;

    // Writes the next `blocks` blocks of rate bytes to each of out[0..used).
    void squeezeBlocks(const std::array<std::uint8_t*, 4>& out, std::size_t blocks);

private:
    StateX4 m_states {};
    StateX4 m_scratch;
    std::size_t m_rate;
    int m_used;
};

// Squeezes the four outputs of XofX4, `firstBlocks` blocks at once and then a block at a time,
// handing each output's new bytes to accept(output, bytes, length) until it has answered true for
// each of the first `used`. firstBlocks * rate is at most 840 bytes. The bytes are wiped after.
template <typename Accept>
void squeezeUntilX4(std::size_t rate, Bytes seed, const std::array<std::uint16_t, 4>& indices, std::size_t indexBytes,
    int used, std::size_t firstBlocks, Accept accept)
{
    XofX4 xof(rate, seed, indices, indexBytes, used);
    alignas(32) std::uint8_t buffers[4][5 * shake128Rate];
    const std::array<std::uint8_t*, 4> out { buffers[0], buffers[1], buffers[2], buffers[3] };
    xof.squeezeBlocks(out, firstBlocks);
    bool done[4] = { true, true, true, true };
    for (int lane = 0; lane < used; ++lane)
        done[lane] = accept(lane, buffers[lane], firstBlocks * rate);
    while (!(done[0] && done[1] && done[2] && done[3])) {
        xof.squeezeBlocks(out, 1);
        for (int lane = 0; lane < used; ++lane)
            if (!done[lane])
                done[lane] = accept(lane, buffers[lane], rate);
    }
    for (int lane = 0; lane < used; ++lane)
        wipe(buffers[lane], firstBlocks * rate);
}

} // namespace zarvo::pqc::keccak
