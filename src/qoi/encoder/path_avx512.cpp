// The AVX-512 path (lanes_avx512.hpp). Built with the AVX-512 flags.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_avx512.hpp"

namespace qoify::encoder {

std::size_t encode_avx512(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<avx512_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
