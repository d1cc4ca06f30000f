/*
 * Pairs each encoder loop built into the program with a check of the running processor, in order
 * of preference. A caller that walks the list from the front can take the first entry whose check
 * passes; the last, portable, passes everywhere, so the walk always finds one.
 */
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
    // Fills in what __builtin_cpu_supports reads, which matters if a check runs before static
    // constructors have; repeating it is harmless.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

bool has_sse41() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

bool has_avx512() noexcept
{
    __builtin_cpu_init();
    // One missing feature rejects the entry, and a processor that passes here also passes
    // has_avx2.
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512vnni") &&
           __builtin_cpu_supports("gfni") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

#endif

// The first that runs is the default: each is faster than the ones after it
// wherever it runs (doc/performance.md).
constexpr implementation implementations[] = {
#if QOIFY_X86_IMPLEMENTATIONS
    {"avx512", encode_avx512, has_avx512}, {"avx2", encode_avx2, has_avx2},
    {"sse41", encode_sse41, has_sse41},
#endif
#if QOIFY_NEON_IMPLEMENTATION
    {"neon", encode_neon, always}, // part of 64-bit ARM
#endif
    {"portable", encode_portable, always},
};

} // namespace

std::span<const implementation> implementation_table() noexcept
{
    // The span views a constant array of static lifetime, so it stays valid throughout; its length
    // depends on the build's macros.
    return implementations;
}

} // namespace qoify::encoder
