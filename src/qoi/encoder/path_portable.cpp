// The portable path: standard C++ only, one pixel per lane.
#include "qoi/encoder/encoder_core.hpp"
#include "qoi/encoder/paths.hpp"

namespace qoify::encoder {

std::size_t encode_portable(qoi_encoder::state& state, int channels, const std::uint8_t* pixels,
                            std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<scalar_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
