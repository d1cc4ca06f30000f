// The SSE2 implementation (every x86-64 processor): four pixels per vector.
// Built with this instruction set's flags (CMakeLists.txt).
#include "qoi/encoder/generic/encode_modes.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/instruction_sets/sse2_lanes.hpp"

namespace qoify::encoder {

std::size_t encode_sse2(encoder_state& state, int channels, const std::uint8_t* pixels,
                        std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<sse2_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
