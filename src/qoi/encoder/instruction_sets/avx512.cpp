// The AVX-512 implementation: AVX2's eight pixels per vector, with
// AVX-512's byte loads, compaction and compares (avx512_lanes.hpp).
// Built with this instruction set's flags (CMakeLists.txt).
#include "qoi/encoder/generic/encode_modes.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/instruction_sets/avx512_lanes.hpp"

namespace qoify::encoder {

std::size_t encode_avx512(encoder_state& state, int channels, const std::uint8_t* pixels,
                          std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<avx512_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
