/*
 * Holds the counters for the counted AVX2 encoder and hands that encoder to tests only where it is
 * built and can run. A test resets the counts, encodes, then reads them.
 */
#include "support/counted_paths.hpp"

#include "qoi/encoder/implementation.hpp"

namespace qoify::encoder {

path_counts counted_paths;

#if QOIFY_COUNTED_AVX2
std::size_t encode_avx2_counted(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
#endif

} // namespace qoify::encoder

namespace qoify::testing {

namespace {

#if QOIFY_COUNTED_AVX2
bool runs_avx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

constexpr encoder::implementation counted{"avx2_counted", encoder::encode_avx2_counted, runs_avx2};
#endif

} // namespace

std::optional<encoder_implementation> counted_avx2()
{
#if QOIFY_COUNTED_AVX2
    if (counted.runs_here()) {
        return encoder_implementation(counted);
    }
#endif
    return std::nullopt;
}

void reset_path_counts() noexcept
{
    encoder::counted_paths = {};
}

// Returns a reference to the live counters, not a snapshot: a later reset also changes what an
// earlier caller sees.
const encoder::path_counts& path_counts() noexcept
{
    return encoder::counted_paths;
}

} // namespace qoify::testing
