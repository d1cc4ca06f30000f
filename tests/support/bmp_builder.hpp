// Builds BMP files in memory for tests: valid ones with chosen geometry and
// deliberately broken ones, by patching header fields afterwards.
#pragma once

#include "support/files.hpp"

#include <cstdint>

namespace qoify::testing {

struct bmp_layout {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool top_down = false;           // store the top row first and write a negative height
    std::uint32_t pixel_offset = 54; // bfOffBits; the gap before it is filled with 0xA5
    bool core_header = false;        // the 12-byte header: 16-bit sizes, no compression field
    // biSize of a Windows-style header: 40, shorter (16, the OS/2 2.x header
    // without a compression field, ends after the bit count) or longer
    // (124, version 5; the bytes after the first 40 are zero).
    std::uint32_t info_header_size = 40;
    std::uint16_t bit_count = 24;
    std::uint32_t compression = 0;
    std::uint8_t padding_byte = 0xEE; // row padding, deliberately not zero
};

// `pixels` are the image's rows top-down, 3 bytes (blue, green, red) a pixel.
[[nodiscard]] bytes make_bmp(const bmp_layout& layout, const bytes& pixels);

// Writes a little-endian field into a byte image.
void put_u16(bytes& data, std::size_t offset, std::uint16_t value);
void put_u32(bytes& data, std::size_t offset, std::uint32_t value);

// Field offsets in the file.
inline constexpr std::size_t bf_size_offset = 2;
inline constexpr std::size_t bf_off_bits_offset = 10;
inline constexpr std::size_t bi_size_offset = 14;
inline constexpr std::size_t bi_width_offset = 18;
inline constexpr std::size_t bi_height_offset = 22;
inline constexpr std::size_t bi_bit_count_offset = 28;
inline constexpr std::size_t bi_compression_offset = 30;
inline constexpr std::size_t bi_size_image_offset = 34;
inline constexpr std::size_t bi_clr_used_offset = 46;

// The core header's fields.
inline constexpr std::size_t bc_width_offset = 18;
inline constexpr std::size_t bc_height_offset = 20;
inline constexpr std::size_t bc_bit_count_offset = 24;
inline constexpr std::size_t core_headers_size = 26;

// A 100 x 100 bitmap of noise: nearly every pixel of its QOI stream is an
// RGB chunk, so the output (about 40 KB) outgrows small limits.
[[nodiscard]] bytes make_noise_bmp();

// A 54-byte file: just the headers, declaring the given image.
[[nodiscard]] bytes make_header_only_bmp(std::uint32_t width, std::uint32_t height_field,
                                         std::uint16_t bit_count = 24, std::uint32_t compression = 0);

} // namespace qoify::testing
