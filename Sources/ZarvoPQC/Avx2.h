#pragma once

#include "ZarvoPQC/Keccak.h"
#include "ZarvoPQC/MLDSAArithmetic.h"
#include "ZarvoPQC/MLKEMArithmetic.h"

#include <cstddef>
#include <cstdint>

// The AVX2 forms, each giving the same results as its portable twin. Called only when useAvx2().
namespace zarvo::pqc {

namespace keccak {
void permuteX4Avx2(StateX4& states, StateX4& scratch);
void permuteBmi(State& state, State& scratch);
void extractX4Avx2(const StateX4& states, const std::array<std::uint8_t*, 4>& out);
} // namespace keccak

namespace mldsa {
void nttAvx2(Poly& w);
void inverseNttAvx2(Poly& w);
void multiplySumAvx2(Poly& out, const Poly* a, const Poly* b, int count);
// Appends the 23-bit values below q found in the bytes to the polynomial and answers the new count,
// stopping at 256.
int acceptBelowQAvx2(const std::uint8_t* bytes, std::size_t length, Poly& poly, int count);
} // namespace mldsa

namespace mlkem {
void nttAvx2(Poly& f);
void inverseNttAvx2(Poly& f);
// out = the sum of a[i] b[i] in the NTT domain, exactly (no Montgomery factor left).
void multiplySumAvx2(Poly& out, const Poly* a, const Poly* b, int count);
// Appends the 12-bit values below q found in the bytes to the 256 values and answers the new
// count, stopping at 256.
int acceptBelowQAvx2(const std::uint8_t* bytes, std::size_t length, std::uint16_t* values, int count);
// The centered binomial distribution with eta 2 from its 128 bytes.
void sampleCbd2Avx2(const std::uint8_t* bytes, Poly& f);
// Compress then ByteEncode, and ByteDecode then Decompress, for d = 10 and d = 4.
void compressEncode10Avx2(const Poly& f, std::uint8_t* out);
void compressEncode4Avx2(const Poly& f, std::uint8_t* out);
void decodeDecompress10Avx2(const std::uint8_t* in, Poly& f);
void decodeDecompress4Avx2(const std::uint8_t* in, Poly& f);
// ByteDecode and ByteEncode for d = 12; the decoding reduces modulo q and answers whether every
// value already was below it.
bool decode12Avx2(const std::uint8_t* in, Poly& f);
void encode12Avx2(const Poly& f, std::uint8_t* out);
} // namespace mlkem

} // namespace zarvo::pqc
