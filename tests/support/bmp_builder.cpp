/*
 * Assembles BMP files in memory. make_bmp checks the sizes first, then writes one of two header
 * kinds, adjusts the header's length, fills the gap before the pixels, appends the padded rows and
 * records the file size last. Bit count, compression and pixel offset are written as given,
 * without a check against the pixel data, so a test can declare values that the bytes do not bear
 * out.
 */
#include "support/bmp_builder.hpp"

#include "support/images.hpp"

#include <stdexcept>

namespace qoify::testing {

void put_u16(bytes& data, std::size_t offset, std::uint16_t value)
{
    data.at(offset) = static_cast<std::uint8_t>(value);
    data.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The lowest byte goes first on every host: 0x0A0B0C0D is stored as 0D 0C 0B 0A. at() throws
// std::out_of_range past the end, so patching never grows the data.
void put_u32(bytes& data, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        data.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

namespace {

bytes make_headers(std::uint32_t width, std::uint32_t height_field, std::uint16_t bit_count,
                   std::uint32_t compression, std::uint32_t pixel_offset)
{
    // The file size field stays zero here: make_bmp sets it once the rows are in, and
    // make_header_only_bmp leaves it zero.
    bytes data(54, 0);
    data[0] = 'B';
    data[1] = 'M';
    put_u32(data, bf_off_bits_offset, pixel_offset);
    put_u32(data, bi_size_offset, 40);
    put_u32(data, bi_width_offset, width);
    put_u32(data, bi_height_offset, height_field);
    put_u16(data, 26, 1); // planes
    put_u16(data, bi_bit_count_offset, bit_count);
    put_u32(data, bi_compression_offset, compression);
    return data;
}

bytes make_core_headers(std::uint16_t width, std::uint16_t height, std::uint16_t bit_count,
                        std::uint32_t pixel_offset)
{
    bytes data(core_headers_size, 0);
    data[0] = 'B';
    data[1] = 'M';
    put_u32(data, bf_off_bits_offset, pixel_offset);
    put_u32(data, bi_size_offset, 12);
    put_u16(data, bc_width_offset, width);
    put_u16(data, bc_height_offset, height);
    put_u16(data, 22, 1); // planes
    put_u16(data, bc_bit_count_offset, bit_count);
    return data;
}

} // namespace

bytes make_bmp(const bmp_layout& layout, const bytes& pixels)
{
    const std::size_t row_bytes = std::size_t{layout.width} * 3;
    // Rows are padded to a multiple of 4 bytes: width 1 gives 3 bytes stored as 4, width 5 gives
    // 15 stored as 16.
    const std::size_t row_stride = row_bytes <= 4 ? 4 : (row_bytes + 3) / 4 * 4;
    if (pixels.size() != row_bytes * layout.height) {
        throw std::invalid_argument("make_bmp: pixel count does not match the size");
    }
    // Unsigned subtraction wraps to the two's complement pattern of the negative height: 2 becomes
    // 0xFFFFFFFE, which reads as -2.
    const std::uint32_t height_field = layout.top_down ? 0u - layout.height : layout.height;
    // This has to come before the casts below, which would silently cut a larger size to its low
    // 16 bits.
    if (layout.core_header && (layout.width > 0xFFFF || layout.height > 0xFFFF || layout.top_down)) {
        throw std::invalid_argument("make_bmp: the core header holds bottom-up 16-bit sizes only");
    }
    bytes data = layout.core_header ? make_core_headers(static_cast<std::uint16_t>(layout.width),
                                                        static_cast<std::uint16_t>(layout.height),
                                                        layout.bit_count, layout.pixel_offset)
                                    : make_headers(layout.width, height_field, layout.bit_count,
                                                   layout.compression, layout.pixel_offset);
    if (!layout.core_header && layout.info_header_size != 40) {
        put_u32(data, bi_size_offset, layout.info_header_size);
        // Size 16 cuts the data to 30 bytes, just before the compression field; size 124 extends
        // it to 138 with zeros.
        data.resize(bi_size_offset + layout.info_header_size, 0);
    }
    if (layout.pixel_offset > data.size()) {
        data.resize(layout.pixel_offset, 0xA5);
    }
    for (std::size_t stored = 0; stored < layout.height; ++stored) {
        // A bottom-up file stores the last image row first: with height 3, stored row 0 is image
        // row 2.
        const std::size_t image_row = layout.top_down ? stored : layout.height - 1 - stored;
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(image_row * row_bytes);
        data.insert(data.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
        data.insert(data.end(), row_stride - row_bytes, layout.padding_byte);
    }
    put_u32(data, bf_size_offset, static_cast<std::uint32_t>(data.size()));
    return data;
}

bytes make_header_only_bmp(std::uint32_t width, std::uint32_t height_field, std::uint16_t bit_count,
                           std::uint32_t compression)
{
    return make_headers(width, height_field, bit_count, compression, 54);
}

bytes make_noise_bmp()
{
    return make_bmp({.width = 100, .height = 100}, make_image(image_class::noise, 100, 100, 1));
}

} // namespace qoify::testing
