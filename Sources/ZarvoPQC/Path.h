#pragma once

// Which code runs the arithmetic and the four-way hashing: the AVX2 forms when the processor has
// them, the portable forms otherwise or when ZARVO_PQC_PORTABLE is set to anything but "0" (so the
// portable code can be run and checked on any machine). Both give the same bytes.
namespace zarvo::pqc {

enum class Path { portable, avx2 };

// The path chosen at the first call.
Path currentPath();

// Looks at the processor and the environment again and answers the path now in use; tests switch
// paths with it. Not to be called while another thread is inside the library.
Path choosePath();

inline bool useAvx2()
{
    return currentPath() == Path::avx2;
}

} // namespace zarvo::pqc
