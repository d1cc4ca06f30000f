// The NEON path (every 64-bit ARM processor): four pixels per vector.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_neon.hpp"

namespace qoify::encoder {

std::size_t encode_neon(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<neon_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
