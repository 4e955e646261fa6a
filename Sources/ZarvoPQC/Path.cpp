#include "ZarvoPQC/Path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zarvo::pqc {

namespace {

// -1 until the first call: constant-initialised, so no order of static initialisation matters.
std::atomic<int> chosenPath { -1 };

bool processorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Every processor with AVX2 also has BMI1 and BMI2, which the scalar permutation uses there.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool portableForced()
{
    const char* value = std::getenv("ZARVO_PQC_PORTABLE");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

Path choosePath()
{
    const Path path = processorHasAvx2() && !portableForced() ? Path::avx2 : Path::portable;
    chosenPath.store(static_cast<int>(path), std::memory_order_relaxed);
    return path;
}

Path currentPath()
{
    const int path = chosenPath.load(std::memory_order_relaxed);
    return path < 0 ? choosePath() : static_cast<Path>(path);
}

} // namespace zarvo::pqc
