// The AVX2 path: eight pixels per vector (lanes_avx2.hpp). Built with
// -mavx2 -mbmi2; chosen only where the processor reports both.
#include "qoi/encoder/encoder_core.hpp"
#include "qoi/encoder/lanes_avx2.hpp"
#include "qoi/encoder/paths.hpp"

namespace qoify::encoder {

std::size_t encode_avx2(qoi_encoder::state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                        std::uint8_t* out)
{
    return encode_pixels<avx2_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
