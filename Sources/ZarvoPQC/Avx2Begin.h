// Compiles what follows, up to Avx2End.h, for AVX2, while the rest of the library keeps the
// baseline instruction set so that it loads on any x86-64. Include every other header first; the
// code between runs only once the processor is known to have AVX2 (Path.h).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
