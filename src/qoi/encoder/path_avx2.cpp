// The AVX2 path: eight pixels per vector. Built with -mavx2 -mbmi2.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_avx2.hpp"

namespace qoify::encoder {

std::size_t encode_avx2(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<avx2_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
