#include "ZarvoFoundation/OQSInterface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Kem = std::unique_ptr<OQS_KEM, decltype(&OQS_KEM_free)>;
using Sig = std::unique_ptr<OQS_SIG, decltype(&OQS_SIG_free)>;

Kem newKem()
{
    return Kem(OQS_KEM_new(OQS_KEM_alg_ml_kem_768), OQS_KEM_free);
}

Sig newSig()
{
    return Sig(OQS_SIG_new(OQS_SIG_alg_ml_dsa_65), OQS_SIG_free);
}

struct KemKeys
{
    explicit KemKeys(const OQS_KEM* kem)
        : publicKey(kem->length_public_key)
        , secretKey(kem->length_secret_key)
        , ciphertext(kem->length_ciphertext)
        , sharedSecret(kem->length_shared_secret)
    {
        OQS_KEM_keypair(kem, publicKey.data(), secretKey.data());
        OQS_KEM_encaps(kem, ciphertext.data(), sharedSecret.data(), publicKey.data());
    }
    std::vector<uint8_t> publicKey, secretKey, ciphertext, sharedSecret;
};

// The size of a handshake or policy document.
const std::vector<uint8_t> message(1024, 0x5a);

struct SigKeys
{
    explicit SigKeys(const OQS_SIG* sig)
        : publicKey(sig->length_public_key)
        , secretKey(sig->length_secret_key)
        , signature(sig->length_signature)
    {
        OQS_SIG_keypair(sig, publicKey.data(), secretKey.data());
        OQS_SIG_sign(sig, signature.data(), &signatureLength, message.data(), message.size(), secretKey.data());
    }
    std::vector<uint8_t> publicKey, secretKey, signature;
    size_t signatureLength = 0;
};

void checkStatus(benchmark::State& state, OQS_STATUS status)
{
    if (status != OQS_SUCCESS)
        state.SkipWithError("library call failed");
}

void mlKem768Keygen(benchmark::State& state)
{
    const Kem kem = newKem();
    KemKeys keys(kem.get());
    for (auto _ : state)
        checkStatus(state, OQS_KEM_keypair(kem.get(), keys.publicKey.data(), keys.secretKey.data()));
}

void mlKem768Encaps(benchmark::State& state)
{
    const Kem kem = newKem();
    KemKeys keys(kem.get());
    for (auto _ : state)
        checkStatus(
            state, OQS_KEM_encaps(kem.get(), keys.ciphertext.data(), keys.sharedSecret.data(), keys.publicKey.data()));
}

// Every decapsulation is compared with the encapsulated secret, as the Node.js side does.
void mlKem768Decaps(benchmark::State& state)
{
    const Kem kem = newKem();
    KemKeys keys(kem.get());
    std::vector<uint8_t> opened(keys.sharedSecret.size());
    for (auto _ : state) {
        checkStatus(state, OQS_KEM_decaps(kem.get(), opened.data(), keys.ciphertext.data(), keys.secretKey.data()));
        if (std::memcmp(opened.data(), keys.sharedSecret.data(), opened.size()) != 0)
            state.SkipWithError("decapsulation gave another secret");
    }
}

void mlDsa65Keygen(benchmark::State& state)
{
    const Sig sig = newSig();
    SigKeys keys(sig.get());
    for (auto _ : state)
        checkStatus(state, OQS_SIG_keypair(sig.get(), keys.publicKey.data(), keys.secretKey.data()));
}

void mlDsa65Sign(benchmark::State& state)
{
    const Sig sig = newSig();
    SigKeys keys(sig.get());
    for (auto _ : state)
        checkStatus(state,
            OQS_SIG_sign(sig.get(), keys.signature.data(), &keys.signatureLength, message.data(), message.size(),
                keys.secretKey.data()));
}

void mlDsa65Verify(benchmark::State& state)
{
    const Sig sig = newSig();
    SigKeys keys(sig.get());
    for (auto _ : state)
        checkStatus(state,
            OQS_SIG_verify(sig.get(), message.data(), message.size(), keys.signature.data(), keys.signatureLength,
                keys.publicKey.data()));
}

#if defined(__x86_64__)
// The processor time of one clock cycle, from a chain of dependent additions (one cycle each): with
// no cycle counter in a virtual machine, the comparison script turns times into cycles with it. The
// addend is a register: newer cores fold chains of additions of a constant while renaming and run
// several a cycle (18 billion a second on this machine's 3.4 GHz cores).
void coreCycle(benchmark::State& state)
{
    constexpr std::uint64_t additions = 1 << 20;
    const std::uint64_t one = 1;
    for (auto _ : state) {
        std::uint64_t value = 0, left = additions;
        asm volatile("1:\n\t"
                     "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
                     "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
                     "sub $8, %1\n\tjnz 1b"
                     : "+r"(value), "+r"(left)
                     : "r"(one));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * additions));
}
#endif

} // namespace

// The names are the keys the comparison script matches with its Node.js measurements. Processor time
// of the whole process, as on the Node.js side, since the machine may be shared.
BENCHMARK(mlKem768Keygen)->Name("ml_kem768/keygen")->MeasureProcessCPUTime();
BENCHMARK(mlKem768Encaps)->Name("ml_kem768/encaps")->MeasureProcessCPUTime();
BENCHMARK(mlKem768Decaps)->Name("ml_kem768/decaps")->MeasureProcessCPUTime();
BENCHMARK(mlDsa65Keygen)->Name("ml_dsa65/keygen")->MeasureProcessCPUTime();
BENCHMARK(mlDsa65Sign)->Name("ml_dsa65/sign")->MeasureProcessCPUTime();
BENCHMARK(mlDsa65Verify)->Name("ml_dsa65/verify")->MeasureProcessCPUTime();
#if defined(__x86_64__)
BENCHMARK(coreCycle)->Name("clock/cycle")->MeasureProcessCPUTime();
#endif

BENCHMARK_MAIN();
