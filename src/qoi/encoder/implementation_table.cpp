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

// AMD's processors with AVX-512 (Zen 4 and Zen 5) run its masked byte loads
// and its byte compaction into memory slowly: measured on Zen 5, the AVX-512
// implementation ran at 0.71 to 0.82 of the AVX2 one. A property of the
// cores, not of the moment, so the choice is made by vendor, never by timing.
bool avx512_default_here() noexcept
{
    __builtin_cpu_init();
    return !__builtin_cpu_is("amd");
}
#endif

constexpr implementation implementations[] = {
#if QOIFY_X86_IMPLEMENTATIONS
    {"avx512", encode_avx512, has_avx512, avx512_default_here},
    {"avx2", encode_avx2, has_avx2, always},
    {"sse2", encode_sse2, always, always}, // part of x86-64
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
