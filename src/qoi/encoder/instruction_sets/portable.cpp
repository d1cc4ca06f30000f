// The portable implementation: the plain loop (plain_loop.hpp), standard
// C++ only; the implementation on every processor without a group form
// (x86 without AVX2 included).
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"

namespace qoify::encoder {

std::size_t encode_portable(encoder_state& state, int channels, const std::uint8_t* pixels,
                            std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels_plainly(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
