#pragma once

#include "ZarvoPQC/Path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace zarvo::pqc {

// Names the path in failure messages.
inline void PrintTo(Path path, std::ostream* out)
{
    *out << (path == Path::avx2 ? "AVX2" : "portable");
}

} // namespace zarvo::pqc

namespace zarvo::test {

// The arithmetic paths every known-answer test runs on. The portable one is forced the way a user
// would force it, with ZARVO_PQC_PORTABLE; the AVX2 one is skipped on a processor without AVX2.
inline constexpr pqc::Path arithmeticPaths[] = { pqc::Path::portable, pqc::Path::avx2 };

inline std::string pathName(pqc::Path path)
{
    return path == pqc::Path::avx2 ? "AVX2" : "Portable";
}

// A test on one path: the library switched to it before the test and back to its own choice after.
template <typename Param> class OnPath : public testing::TestWithParam<Param>
{
protected:
    virtual pqc::Path path() const = 0;

    void SetUp() override
    {
        if (path() == pqc::Path::avx2 && !processorHasAvx2())
            GTEST_SKIP() << "the processor has no AVX2";
        if (const char* value = std::getenv("ZARVO_PQC_PORTABLE"))
            m_saved = value;
        if (path() == pqc::Path::portable)
            setenv("ZARVO_PQC_PORTABLE", "1", 1);
        else
            unsetenv("ZARVO_PQC_PORTABLE");
        ASSERT_EQ(pqc::choosePath(), path());
    }

    void TearDown() override
    {
        if (m_saved)
            setenv("ZARVO_PQC_PORTABLE", m_saved->c_str(), 1);
        else
            unsetenv("ZARVO_PQC_PORTABLE");
        pqc::choosePath();
    }

private:
    static bool processorHasAvx2();

    std::optional<std::string> m_saved;
};

template <typename Param> bool OnPath<Param>::processorHasAvx2()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

} // namespace zarvo::test
