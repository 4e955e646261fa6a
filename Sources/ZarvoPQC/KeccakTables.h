#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The permutation's constants, derived at compile time from their definitions rather than typed in,
// and its scalar round. Lanes are numbered x + 5 y.
namespace zarvo::pqc::keccak {

struct KeccakTables
{
    std::array<std::uint64_t, 24> roundConstants {};
    std::array<int, 25> rho {}; // rotation of each lane
    std::array<int, 25> piSource {}; // which lane moves to each place
    std::array<int, 25> chiNext {}; // the lane at x + 1 of the same row
    std::array<int, 25> chiNextNext {}; // the lane at x + 2
};

// One output bit of the round constants' linear feedback shift register.
constexpr int roundConstantBit(int t)
{
    unsigned r = 1;
    for (int i = 0; i < t % 255; ++i) {
        r <<= 1;
        if (r & 0x100)
            r ^= 0x171; // feeds bit 8 back into bits 0, 4, 5 and 6, and drops it
    }
    return static_cast<int>(r & 1);
}

constexpr KeccakTables makeKeccakTables()
{
    KeccakTables t;
    for (int round = 0; round < 24; ++round)
        for (int j = 0; j < 7; ++j)
            if (roundConstantBit(j + 7 * round))
                t.roundConstants[round] |= std::uint64_t { 1 } << ((1 << j) - 1);
    int x = 1, y = 0;
    for (int step = 0; step < 24; ++step) {
        t.rho[x + 5 * y] = ((step + 1) * (step + 2) / 2) % 64;
        const int nextY = (2 * x + 3 * y) % 5;
        x = y;
        y = nextY;
    }
    for (int lane = 0; lane < 25; ++lane) {
        const int lx = lane % 5, ly = lane / 5;
        t.piSource[ly + 5 * ((2 * lx + 3 * ly) % 5)] = lane;
        t.chiNext[lane] = (lx + 1) % 5 + 5 * ly;
        t.chiNextNext[lane] = (lx + 2) % 5 + 5 * ly;
    }
    return t;
}

inline constexpr KeccakTables keccakTables = makeKeccakTables();

// Known values catch a slip in the derivation at compile time.
static_assert(keccakTables.roundConstants[0] == 1 && keccakTables.roundConstants[1] == 0x8082
    && keccakTables.roundConstants[23] == 0x8000000080008008);
static_assert(keccakTables.rho[1] == 1 && keccakTables.rho[24] == 14);

// One round from `in` to `out`, a row of the output at a time so that few values are live at once.
// Compiled twice: portable, and with BMI's and-not (KeccakAvx2.cpp).
[[gnu::always_inline]] inline void keccakRound(
    const std::uint64_t* __restrict in, std::uint64_t* __restrict out, std::uint64_t roundConstant)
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

// The 24 rounds, two at a time from `state` to `scratch` and back; the two never overlap.
[[gnu::always_inline]] inline void permuteRounds(std::uint64_t* __restrict state, std::uint64_t* __restrict scratch)
{
    for (int round = 0; round < 24; round += 2) {
        keccakRound(state, scratch, keccakTables.roundConstants[round]);
        keccakRound(scratch, state, keccakTables.roundConstants[round + 1]);
    }
}

} // namespace zarvo::pqc::keccak
