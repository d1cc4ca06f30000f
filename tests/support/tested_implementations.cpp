/*
 * Builds the list of encoder implementations to test: the supported ones, followed by the emulated
 * AVX-512 one where it is compiled in and the processor can run it. The list is made on the first
 * call and shared by later ones.
 */
#include "support/tested_implementations.hpp"

#include "qoi/encoder/implementation.hpp"

#include <cstddef>
#include <cstdint>

#if QOIFY_EMULATED_AVX512
namespace qoify::encoder {
// avx512.cpp built over emulated intrinsics, under this name (CMakeLists.txt).
std::size_t encode_avx512_emulated(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
} // namespace qoify::encoder
#endif

namespace qoify::testing {

namespace {

#if QOIFY_EMULATED_AVX512
// The emulation is built for AVX2.
bool runs_emulated_avx512() noexcept
{
    __builtin_cpu_init();
    // Both are required, as running an instruction the processor lacks would end the test program.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

constexpr encoder::implementation emulated_avx512{"avx512_emulated", encoder::encode_avx512_emulated,
                                                  runs_emulated_avx512};
#endif

std::vector<encoder_implementation> list_tested_implementations()
{
    std::vector<encoder_implementation> implementations = supported_encoder_implementations();
#if QOIFY_EMULATED_AVX512
    if (emulated_avx512.runs_here()) {
        implementations.emplace_back(emulated_avx512);
    }
#endif
    return implementations;
}

} // namespace

const std::vector<encoder_implementation>& tested_encoder_implementations()
{
    // Initialized once, even with several threads calling, so the returned reference stays valid
    // until the program's static objects are destroyed.
    static const std::vector<encoder_implementation> implementations = list_tested_implementations();
    return implementations;
}

} // namespace qoify::testing
