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
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni");
}

#endif

constexpr implementation implementations[] = {
#if QOIFY_X86_IMPLEMENTATIONS
    // AVX-512's groups take a third of AVX2's instructions a pixel and, by
    // llvm-mca's models of Zen 4, Ice Lake and Sapphire Rapids, 0.49 to 0.63
    // of its cycles (doc/performance.md); no such processor was at hand to
    // time them.
    {"avx512", encode_avx512, has_avx512, always}, // the default wherever it runs
    {"avx2", encode_avx2, has_avx2, always},       // the default wherever AVX-512's groups do not run
    {"sse2", encode_sse2, always, always},         // part of x86-64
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
