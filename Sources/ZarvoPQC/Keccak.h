#pragma once

#include "ZarvoPQC/Hash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// The Keccak permutation and SHAKE squeezed a block at a time, one instance or four side by side.
// The one-shot hashes stay in Hash.h; these serve the samplers, which read long outputs in steps.
namespace zarvo::pqc::keccak {

inline constexpr std::size_t shake128Rate = 168;
inline constexpr std::size_t shake256Rate = 136;
inline constexpr std::size_t sha3_256Rate = 136;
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
// The AVX2 form when the path allows it, otherwise portable permutations of the lanes whose bit is
// set in `lanes`.
void permuteX4(StateX4& states, StateX4& scratch, unsigned lanes);

// The first extractedBytes of each of the four states, as bytes, to out[0..3].
inline constexpr std::size_t extractedBytes = 192;
void extractX4(const StateX4& states, const std::array<std::uint8_t*, 4>& out);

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

// One SHAKE or SHA3 instance for runLanes: its input is message || more || the first suffixBytes of
// suffix (a sampler's index), and its output is handed over firstBlocks blocks at once (at most
// five of rate bytes), then a block at a time.
struct LaneJob
{
    std::size_t rate = shake128Rate;
    Domain domain = Domain::shake;
    Bytes message;
    Bytes more;
    std::array<std::uint8_t, 2> suffix {};
    std::size_t suffixBytes = 0;
    std::size_t firstBlocks = 1;
};

// Takes output bytes of jobs[job]; answers true once that job needs no more.
using LaneAccept = bool (*)(void* context, std::size_t job, const std::uint8_t* bytes, std::size_t length);

// Runs the jobs on the four lanes of the four-way permutation, a lane starting the next job as soon
// as its own is done, so that long and short jobs, of any rate, share permutations. The output
// bytes are wiped after.
void runLanes(std::span<const LaneJob> jobs, LaneAccept accept, void* context);

template <typename Accept> void runLanes(std::span<const LaneJob> jobs, Accept&& accept)
{
    runLanes(
        jobs,
        [](void* context, std::size_t job, const std::uint8_t* bytes, std::size_t length) {
            return (*static_cast<std::remove_reference_t<Accept>*>(context))(job, bytes, length);
        },
        &accept);
}

// Up to four SHAKE instances of one rate over seed || index, the index little-endian in indexBytes
// (1 or 2) bytes: hands output `index` (in [0, used)) its bytes, as runLanes does.
template <typename Accept>
void squeezeUntilX4(std::size_t rate, Bytes seed, const std::array<std::uint16_t, 4>& indices, std::size_t indexBytes,
    int used, std::size_t firstBlocks, Accept accept)
{
    std::array<LaneJob, 4> jobs;
    for (int i = 0; i < used; ++i) {
        jobs[i].rate = rate;
        jobs[i].message = seed;
        jobs[i].suffix = { static_cast<std::uint8_t>(indices[i]), static_cast<std::uint8_t>(indices[i] >> 8) };
        jobs[i].suffixBytes = indexBytes;
        jobs[i].firstBlocks = firstBlocks;
    }
    runLanes(std::span(jobs.data(), static_cast<std::size_t>(used)),
        [&](std::size_t job, const std::uint8_t* bytes, std::size_t length) {
            return accept(static_cast<int>(job), bytes, length);
        });
}

} // namespace zarvo::pqc::keccak
