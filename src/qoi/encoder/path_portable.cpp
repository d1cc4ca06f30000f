// The portable path: standard C++ only, one pixel per lane.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_scalar.hpp"

namespace qoify::encoder {

std::size_t encode_portable(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<scalar_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
