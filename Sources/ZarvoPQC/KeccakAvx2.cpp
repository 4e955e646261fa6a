#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/KeccakTables.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>

#include "ZarvoPQC/Avx2Begin.h"

namespace zarvo::pqc::keccak {

namespace {

inline __m256i rotateLeft(__m256i value, int bits)
{
    // Whole-byte rotations are one byte shuffle instead of two shifts and an or.
    if (bits == 8)
        return _mm256_shuffle_epi8(value,
            _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10,
                11, 12, 13, 14));
    if (bits == 56)
        return _mm256_shuffle_epi8(value,
            _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11,
                12, 13, 14, 15, 8));
    return _mm256_or_si256(_mm256_slli_epi64(value, bits), _mm256_srli_epi64(value, 64 - bits));
}

// The portable round on four states at once, one 64-bit lane of each per quarter of a register.
[[gnu::always_inline]] inline void keccakRoundX4(const __m256i* in, __m256i* out, std::uint64_t roundConstant)
{
    __m256i c[5], d[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
        c[x] = _mm256_xor_si256(
            _mm256_xor_si256(_mm256_xor_si256(in[x], in[x + 5]), _mm256_xor_si256(in[x + 10], in[x + 15])), in[x + 20]);
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
        d[x] = _mm256_xor_si256(c[(x + 4) % 5], rotateLeft(c[(x + 1) % 5], 1));
#pragma GCC unroll 5
    for (int y = 0; y < 5; ++y) {
        __m256i b[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) {
            const int source = keccakTables.piSource[x + 5 * y];
            b[x] = rotateLeft(_mm256_xor_si256(in[source], d[source % 5]), keccakTables.rho[source]);
        }
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x)
            out[x + 5 * y] = _mm256_xor_si256(b[x], _mm256_andnot_si256(b[(x + 1) % 5], b[(x + 2) % 5]));
    }
    out[0] = _mm256_xor_si256(out[0], _mm256_set1_epi64x(static_cast<long long>(roundConstant)));
}

} // namespace

void permuteX4Avx2(StateX4& states, StateX4& scratch)
{
    auto* a = reinterpret_cast<__m256i*>(states.lanes);
    auto* e = reinterpret_cast<__m256i*>(scratch.lanes);
    for (int round = 0; round < 24; round += 2) {
        keccakRoundX4(a, e, keccakTables.roundConstants[round]);
        keccakRoundX4(e, a, keccakTables.roundConstants[round + 1]);
    }
}

// Four words of each state at a time, turned from lane-major to state-major (a 4x4 transpose).
void extractX4Avx2(const StateX4& states, const std::array<std::uint8_t*, 4>& out)
{
    for (std::size_t i = 0; i < extractedBytes / 8; i += 4) {
        const auto* rows = reinterpret_cast<const __m256i*>(states.lanes[i]);
        const __m256i r0 = _mm256_load_si256(rows), r1 = _mm256_load_si256(rows + 1);
        const __m256i r2 = _mm256_load_si256(rows + 2), r3 = _mm256_load_si256(rows + 3);
        const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
        const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
        const __m256i lanes[4] = { _mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
            _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31) };
        for (int lane = 0; lane < 4; ++lane)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[lane] + 8 * i), lanes[lane]);
    }
}

// BMI comes with AVX2 on every processor that has it (Path.cpp checks both).
[[gnu::target("avx2,bmi,bmi2")]] void permuteBmi(State& state, State& scratch)
{
    permuteRounds(state.data(), scratch.data());
}

} // namespace zarvo::pqc::keccak

#include "ZarvoPQC/Avx2End.h"

#else

namespace zarvo::pqc::keccak {

// Never chosen where the processor has no AVX2 (Path.cpp).
void permuteX4Avx2(StateX4&, StateX4&)
{
    std::abort();
}
void permuteBmi(State&, State&)
{
    std::abort();
}
void extractX4Avx2(const StateX4&, const std::array<std::uint8_t*, 4>&)
{
    std::abort();
}

} // namespace zarvo::pqc::keccak

#endif
