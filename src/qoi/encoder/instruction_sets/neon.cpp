// The NEON implementation (every 64-bit ARM processor): four pixels per vector.
// Built with this instruction set's flags (CMakeLists.txt).
#include "qoi/encoder/generic/encode_modes.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/instruction_sets/neon_lanes.hpp"

namespace qoify::encoder {

std::size_t encode_neon(encoder_state& state, int channels, const std::uint8_t* pixels,
                        std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<neon_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
