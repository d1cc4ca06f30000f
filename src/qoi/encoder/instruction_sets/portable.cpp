// The portable implementation: standard C++ only, one pixel per lane; the
// fallback on every processor.
// Built with this instruction set's flags (CMakeLists.txt).
#include "qoi/encoder/generic/encode_modes.hpp"
#include "qoi/encoder/generic/portable_lanes.hpp"
#include "qoi/encoder/implementation.hpp"

namespace qoify::encoder {

std::size_t encode_portable(encoder_state& state, int channels, const std::uint8_t* pixels,
                            std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<portable_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
