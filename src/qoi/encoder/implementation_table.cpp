#include "qoi/encoder/implementation.hpp"

namespace qoify::encoder {

namespace {

bool always() noexcept
{
    return true;
}

#if QOIFY_X86_IMPLEMENTATIONS
bool has_avx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool has_avx512() noexcept
{
    __builtin_cpu_init();
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}

// The AVX-512 implementation is the stretch pipeline on 256-bit vectors.
// Where it was measured (Zen 5) it ran at 0.71 to 0.82 of that pipeline on
// AVX2, and the AVX2 implementation's groups run at 1.5 to 2.2 times that
// pipeline on real images (Zen 3): it is the default nowhere, and stays
// for testing until a group form of its own measures faster.
bool never() noexcept
{
    return false;
}
#endif

constexpr implementation implementations[] = {
#if QOIFY_X86_IMPLEMENTATIONS
    {"avx512", encode_avx512, has_avx512, never}, // kept for testing: see never()
    {"avx2", encode_avx2, has_avx2, always},      // the default wherever it runs
    {"sse2", encode_sse2, always, always},        // part of x86-64
#endif
#if QOIFY_NEON_IMPLEMENTATION
    {"neon", encode_neon, always, always}, // part of 64-bit ARM
#endif
    {"portable", encode_portable, always, always},
};

} // namespace

std::span<const implementation> implementation_table() noexcept
{
    return implementations;
}

} // namespace qoify::encoder
