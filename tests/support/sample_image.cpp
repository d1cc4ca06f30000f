/*
 * Builds a small picture as raw pixels, as a bitmap and as the QOI file expected from it.
 */
#include "support/sample_image.hpp"

#include "support/bmp_builder.hpp"
#include "support/plain_encoder.hpp"

namespace qoify::testing {

const std::vector<std::uint8_t>& sample_pixels()
{
    static const std::vector<std::uint8_t> pixels{0x10, 0x20, 0x30, 0x11, 0x21, 0x31,
                                                  0x40, 0x50, 0x60, 0x41, 0x51, 0x61};
    return pixels;
}

std::vector<std::uint8_t> sample_bitmap()
{
    return make_bmp({.width = 2, .height = 2}, sample_pixels());
}

std::vector<std::uint8_t> sample_qoi(const std::vector<std::uint8_t>& pixels)
{
    // The header is fixed at 2 x 2 with three channels, so four pixels must be passed. The default
    // ones give an 18-byte stream and a 32-byte file.
    std::vector<std::uint8_t> file{'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 3, 0};
    const std::vector<std::uint8_t> stream = plain_qoi_encode(pixels, 3);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

} // namespace qoify::testing
