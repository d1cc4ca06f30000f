// The SSE2 path (every x86-64 processor): four pixels per vector.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_sse2.hpp"

namespace qoify::encoder {

std::size_t encode_sse2(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<sse2_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
