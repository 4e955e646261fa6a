/*
 * Builds the SHA3 and SHAKE sponge on one permutation, run either on a single state or on four
 * states side by side, with an AVX2 or a portable form picked at each call. Xof absorbs all its
 * input on construction and then gives output block by block, while runLanes spreads a list of
 * jobs over four lanes that share each permutation. Both keep the same order: a block is added to
 * the state, and the permutation due after it runs only when more input or output needs it. So the
 * padded last block is left unpermuted, and squeezing permutes before it reads.
 */
#include "ZarvoPQC/Keccak.h"

#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/KeccakTables.h"
#include "ZarvoPQC/Path.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace zarvo::pqc::keccak {

namespace {

std::uint64_t loadLittleEndian(const std::uint8_t* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    // Keccak's words are little-endian by definition, so only a big-endian machine has to swap.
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

// The domain bits and the first padding bit, after the input.
std::uint8_t domainByte(Domain domain)
{
    return domain == Domain::shake ? 0x1f : 0x06;
}

// The domain bits and the first padding bit, then the last padding bit at the end of the block.
void padBlock(std::uint8_t* block, std::size_t filled, std::size_t rate, Domain domain)
{
    // XOR instead of assignment lets both marks share a byte: with filled == rate - 1, a SHAKE
    // block ends in 0x1f ^ 0x80 = 0x9f. It needs filled < rate and zeros from filled onward.
    block[filled] ^= domainByte(domain);
    block[rate - 1] ^= 0x80;
}

} // namespace

void permute(State& a, State& e)
{
    if (useAvx2()) {
        permuteBmi(a, e);
        return;
    }
    permuteRounds(a.data(), e.data());
}

void permuteX4(StateX4& states, StateX4& scratch, unsigned lanes)
{
    // This form permutes all four states whatever the mask says, so a caller must not rely on an
    // unselected lane keeping its value.
    if (useAvx2()) {
        permuteX4Avx2(states, scratch);
        return;
    }
    State one, oneScratch;
    for (int lane = 0; lane < 4; ++lane) {
        if (!(lanes & (1u << lane)))
            continue;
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
    // Only the first rate / 8 words take input (21 of 25 at rate 168); the others change through
    // the permutation alone.
    auto absorb = [&](const std::uint8_t* block) {
        for (std::size_t i = 0; i < m_rate / 8; ++i)
            m_state[i] ^= loadLittleEndian(block + 8 * i);
    };
    std::uint8_t block[shake128Rate];
    std::size_t filled = 0;
    for (Bytes piece : input) {
        const std::uint8_t* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            // Skipping the buffer is right only while it is empty, otherwise these bytes would
            // overtake the ones already waiting in it.
            if (filled == 0 && left >= m_rate) { // whole blocks straight from the input
                absorb(data);
                permute(m_state, m_scratch);
                data += m_rate;
                left -= m_rate;
                continue;
            }
            const std::size_t taken = std::min(left, m_rate - filled);
            std::memcpy(block + filled, data, taken);
            filled += taken;
            data += taken;
            left -= taken;
            // Emptying a full buffer at once keeps filled below the rate after the loop, so there
            // is always room for the padding. Input of exactly one rate therefore gets a second
            // block of padding only.
            if (filled == m_rate) {
                absorb(block);
                permute(m_state, m_scratch);
                filled = 0;
            }
        }
    }
    std::memset(block + filled, 0, m_rate - filled);
    padBlock(block, filled, m_rate, domain);
    absorb(block);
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
        // The first pass completes the block the constructor left pending, and later ones advance
        // the stream, so successive calls continue where the last one stopped.
        permute(m_state, m_scratch);
        for (std::size_t i = 0; i < m_rate / 8; ++i)
            storeLittleEndian(m_state[i], out + 8 * i);
    }
}

namespace {

// A job's place in a lane of runLanes.
struct LaneProgress
{
    const LaneJob* job = nullptr; // none: the lane idles
    std::size_t index = 0;
    std::size_t absorbed = 0; // input bytes taken so far
    // Set once the padded last block is in the lane; the next permutation then yields output.
    bool squeezing = false;
    bool handedFirst = false; // the first firstBlocks blocks have been handed over
    std::size_t gathered = 0; // output blocks gathered toward them
};

std::size_t inputLength(const LaneJob& job)
{
    return job.message.size() + job.more.size() + job.suffixBytes;
}

// Copies bytes [from, from + length) of the job's input.
void copyInput(const LaneJob& job, std::size_t from, std::size_t length, std::uint8_t* out)
{
    const Bytes pieces[] = { job.message, job.more, Bytes(job.suffix.data(), job.suffixBytes) };
    std::size_t pieceStart = 0;
    for (Bytes piece : pieces) {
        // Intersects the wanted range with this piece. For a 32-byte message, an empty second
        // piece and a 2-byte suffix, the range [0, 34) copies 32 bytes, then nothing, then 2 bytes
        // to out + 32.
        const std::size_t begin = std::max(from, pieceStart), end = std::min(from + length, pieceStart + piece.size());
        if (begin < end)
            std::memcpy(out + (begin - from), piece.data() + (begin - pieceStart), end - begin);
        pieceStart += piece.size();
    }
}

// The bytes [from, from + length) of the job's input when they lie within one piece, else null.
const std::uint8_t* inputWithinPiece(const LaneJob& job, std::size_t from, std::size_t length)
{
    // Spares a copy for most of a long input. With 200 and 100 bytes at rate 136, block [0, 136)
    // is used in place, but [136, 272) straddles the pieces and gives null.
    if (from + length <= job.message.size())
        return job.message.data() + from;
    if (from >= job.message.size() && from + length <= job.message.size() + job.more.size())
        return job.more.data() + (from - job.message.size());
    return nullptr;
}

void addBlock(StateX4& states, int lane, const std::uint8_t* block, std::size_t rate)
{
    for (std::size_t i = 0; i < rate / 8; ++i)
        states.lanes[i][lane] ^= loadLittleEndian(block + 8 * i);
}

// Adds the job's next input block, padded when it is the last, to its lane.
void absorbNextBlock(StateX4& states, int lane, LaneProgress& progress)
{
    const LaneJob& job = *progress.job;
    const std::size_t remaining = inputLength(job) - progress.absorbed;
    // A remainder of exactly one rate counts as a full block and leaves squeezing false, so the
    // next call finds 0 bytes left and adds the padding block.
    if (remaining >= job.rate) {
        if (const std::uint8_t* whole = inputWithinPiece(job, progress.absorbed, job.rate)) {
            addBlock(states, lane, whole, job.rate);
            progress.absorbed += job.rate;
            return;
        }
    }
    std::uint8_t block[shake128Rate];
    if (remaining >= job.rate) {
        copyInput(job, progress.absorbed, job.rate, block);
        progress.absorbed += job.rate;
        addBlock(states, lane, block, job.rate);
        wipe(block, job.rate);
        return;
    }
    // The last block: only the words up to the domain bits, then the final padding bit.
    const std::size_t filled = (remaining / 8 + 1) * 8;
    // With 34 bytes remaining, filled is 40: five words hold the input and the domain byte at 34.
    // The words after them would only XOR zeros, so they are skipped.
    std::memset(block, 0, filled);
    copyInput(job, progress.absorbed, remaining, block);
    block[remaining] ^= domainByte(job.domain);
    addBlock(states, lane, block, filled);
    // The top byte of a little-endian word is its last, so at rate 168 this reaches word 20, byte
    // 167. Going to the state directly works even when the domain byte lies in the same word.
    states.lanes[job.rate / 8 - 1][lane] ^= std::uint64_t { 0x80 } << 56;
    wipe(block, filled);
    progress.absorbed += remaining;
    progress.squeezing = true;
}

} // namespace

void extractX4(const StateX4& states, const std::array<std::uint8_t*, 4>& out)
{
    // Either form writes 192 bytes through all four pointers, more than any rate here, so each
    // needs that much room.
    if (useAvx2()) {
        extractX4Avx2(states, out);
        return;
    }
    for (int lane = 0; lane < 4; ++lane)
        for (std::size_t i = 0; i < extractedBytes / 8; ++i)
            storeLittleEndian(states.lanes[i][lane], out[lane] + 8 * i);
}

// Jobs finish in any order, so accept must go by the index it is given. Its bytes last only for
// the call, since the lane's buffer is reused.
void runLanes(std::span<const LaneJob> jobs, LaneAccept accept, void* context)
{
    StateX4 states;
    StateX4 scratch;
    // Room for the first blocks, the last of them extracted whole.
    constexpr std::size_t bufferBytes = 4 * shake128Rate + extractedBytes;
    // The fifth block starts at most at 4 * 168 = 672, and extracting 192 bytes there ends at 864,
    // exactly the buffer's size.
    alignas(32) std::uint8_t buffers[4][bufferBytes];
    alignas(32) std::uint8_t unused[extractedBytes]; // what lanes still absorbing give
    std::array<LaneProgress, 4> lanes;
    std::size_t next = 0;
    auto start = [&](int lane) {
        lanes[lane] = {};
        // Clears the previous job's state, which the new input would otherwise be XORed into.
        for (auto& word : states.lanes)
            word[lane] = 0;
        if (next == jobs.size())
            return;
        // A job the buffers cannot hold would be a mistake in the caller, never data.
        const LaneJob& job = jobs[next];
        if (job.firstBlocks == 0 || job.firstBlocks > 5 || job.rate > shake128Rate || job.rate % 8 != 0
            || job.suffixBytes > job.suffix.size())
            std::abort();
        lanes[lane].job = &jobs[next];
        lanes[lane].index = next++;
        // Absorbing right away lets the new job take part in the very next shared permutation.
        absorbNextBlock(states, lane, lanes[lane]);
    };
    for (int lane = 0; lane < 4; ++lane)
        start(lane);
    for (;;) {
        unsigned active = 0, squeezing = 0;
        for (int lane = 0; lane < 4; ++lane) {
            active |= static_cast<unsigned>(lanes[lane].job != nullptr) << lane;
            squeezing |= static_cast<unsigned>(lanes[lane].job && lanes[lane].squeezing) << lane;
        }
        if (!active)
            break;
        permuteX4(states, scratch, active);
        if (squeezing) {
            std::array<std::uint8_t*, 4> out;
            for (int lane = 0; lane < 4; ++lane) {
                const LaneProgress& progress = lanes[lane];
                // First blocks are laid end to end: at rate 168 they start at 0, 168, 336 and so
                // on, each overwriting the 24 surplus bytes of the one before. Once they are
                // handed over, every block goes to the start.
                out[lane] = !(squeezing & (1u << lane))
                    ? unused
                    : buffers[lane] + (progress.handedFirst ? 0 : progress.gathered * progress.job->rate);
            }
            // Must precede the loop below, which may restart a lane and overwrite its state.
            extractX4(states, out);
        }
        for (int lane = 0; lane < 4; ++lane) {
            LaneProgress& progress = lanes[lane];
            if (!progress.job)
                continue;
            if (!progress.squeezing) {
                absorbNextBlock(states, lane, progress);
                continue;
            }
            const std::size_t rate = progress.job->rate;
            bool done;
            if (progress.handedFirst) {
                done = accept(context, progress.index, buffers[lane], rate);
            } else {
                // With firstBlocks 3, two rounds only gather and the third hands over 3 * rate
                // bytes in one call.
                if (++progress.gathered < progress.job->firstBlocks)
                    continue;
                progress.handedFirst = true;
                done = accept(context, progress.index, buffers[lane], progress.gathered * rate);
            }
            if (done)
                start(lane);
        }
    }
    wipe(&states, sizeof states);
    wipe(&scratch, sizeof scratch);
    wipe(buffers, sizeof buffers);
    wipe(unused, sizeof unused);
}

} // namespace zarvo::pqc::keccak
