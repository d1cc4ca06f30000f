// Reading uncompressed 24-bit BMP files: the two header records, the format
// check, and the pixel rows in top-to-bottom order without their padding.
#pragma once

#include "shared/byte_buffer.hpp"
#include "shared/file_io.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qoify {

// The headers are kept as the file's own little-endian byte images; the
// accessors decode the fields at their offsets on any host.
struct bmp_file_header {
    std::array<std::uint8_t, 14> bytes{};

    [[nodiscard]] std::uint32_t bfOffBits() const noexcept;
};
static_assert(sizeof(bmp_file_header) == 14);

// Read as 40 bytes whatever its declared size. The 12-byte core header of
// OS/2-era files lays its fields out differently: 16-bit width and height,
// planes, bit count, and no compression field (it is always uncompressed).
// The accessors read either layout.
struct bmp_info_header {
    std::array<std::uint8_t, 40> bytes{};

    [[nodiscard]] std::uint32_t biSize() const noexcept;
    [[nodiscard]] bool is_core_header() const noexcept;
    [[nodiscard]] std::uint32_t biWidth() const noexcept;
    [[nodiscard]] std::uint32_t biHeight() const noexcept;
    [[nodiscard]] std::uint16_t biBitCount() const noexcept;
    [[nodiscard]] std::uint32_t biCompression() const noexcept;
};
static_assert(sizeof(bmp_info_header) == 40);

inline constexpr std::uint32_t bmp_core_header_size = 12;

struct bitmap_headers {
    bmp_file_header file;
    bmp_info_header info;
};

// A bitmap starts with "BM"; the reader does not insist on it, but a file
// that lacks it and is refused was most likely never a bitmap.
[[nodiscard]] bool has_bitmap_signature(const bmp_file_header& file) noexcept;

// The image format a file's first bytes announce ("PNG", "JPEG", "GIF",
// "QOI", "WebP", "TIFF", "PNM"), or empty when they announce none of these.
[[nodiscard]] std::string_view image_format_by_signature(const bmp_file_header& file) noexcept;

// Pixel rows never start inside the two headers, which end where the info
// header's size says: 14 + 40 bytes usually, 14 + 12 with the core header,
// 14 + 124 with a version 5 header.
[[nodiscard]] std::uint64_t bmp_pixel_data_offset_min(const bmp_info_header& info) noexcept;

// What the headers declare, before any size derived from it is trusted:
// enough for the dimension line and the format check.
struct bitmap_dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // the magnitude of biHeight
    bool top_down = false;     // a negative biHeight stores the top row first
    std::uint8_t channels = 0; // biBitCount / 8
};

[[nodiscard]] bitmap_dimensions read_dimensions(const bitmap_headers& headers) noexcept;

// Every size one conversion uses. Only plan_bitmap() makes one, and it
// checks the sizes of the image's bytes, stored_bytes and pixel_bytes_size,
// against byte_buffer_size_max_excl. The others follow from the header
// without a check: row_bytes and row_stride are below 2^40 (and, at height
// 0, may exceed the buffer limit: there are no rows to hold), and the pixel
// data offset is at most 0xFFFFFFFF.
class bitmap_geometry {
public:
    const std::uint32_t width;
    const std::uint32_t height;
    const bool top_down;
    const std::uint8_t channels;
    const std::uint64_t row_bytes;         // one row's pixels, without padding
    const std::uint64_t row_stride;        // one stored row, padded to a multiple of 4
    const std::uint64_t pixel_data_offset; // where the stored rows start in the file
    const std::uint64_t stored_bytes;      // all stored rows
    const std::uint64_t pixel_bytes_size;  // all rows, unpadded
    const std::uint64_t pixel_count;

private:
    friend bitmap_geometry plan_bitmap(const bitmap_headers& headers);
    bitmap_geometry(const bitmap_dimensions& dimensions, std::uint64_t pixel_data_offset);
};

// Decides every size of reading the image: the stored rows and the
// unpadded pixel bytes. Raises the allocation failure if either reaches
// byte_buffer_size_max_excl, so an image whose buffers would not fit is
// refused before any pixel is read.
[[nodiscard]] bitmap_geometry plan_bitmap(const bitmap_headers& headers);

// An open input file, its path and its length in bytes.
class bitmap_input {
public:
    bitmap_input(file_handle file, std::string path);

    [[nodiscard]] std::FILE* file() const noexcept { return file_.get(); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] std::uint64_t length() const noexcept { return length_; }

    // Closes the file, raising "Could not close file" if that fails.
    void close();

private:
    file_handle file_;
    std::string path_;
    std::uint64_t length_ = 0;
};

// Reads both header records from the start of the file. Bytes that a short
// file lacks read as 0; nothing is validated here.
[[nodiscard]] bitmap_headers read_bitmap_headers(bitmap_input& input);

// Why an image cannot be converted, if it cannot: it is compressed, or has
// other than 24 bits per pixel (or both).
struct bitmap_format_verdict {
    bool compressed = false;
    bool not_24_bit = false;

    [[nodiscard]] bool supported() const noexcept { return !compressed && !not_24_bit; }
};

[[nodiscard]] bitmap_format_verdict check_bitmap_format(const bmp_info_header& info) noexcept;

// How many bytes of row pixels (padding not counted) lie beyond the end of a
// file of `file_length` bytes: they are read as 0.
[[nodiscard]] std::uint64_t missing_pixel_bytes(const bitmap_geometry& geometry,
                                                std::uint64_t file_length) noexcept;

// Hands out the image's pixel bytes, top row first, without row padding, in
// pieces of at most one read block (96 KiB): the rows of a block, one wide
// row, or part of a row longer than a block. The stored rows are read a
// block at a time; for bottom-up files the blocks are taken from the end
// backwards.
class bitmap_pixel_reader {
public:
    bitmap_pixel_reader(bitmap_input& input, const bitmap_geometry& geometry);

    // The next piece: a whole number of pixels. Empty once the image is done.
    [[nodiscard]] std::span<const std::uint8_t> next_pixels();

    // The largest piece next_pixels() hands out, in bytes.
    [[nodiscard]] std::uint64_t piece_bytes_max() const noexcept;

private:
    void read_block();
    [[nodiscard]] std::span<const std::uint8_t> next_stored_row();
    [[nodiscard]] std::span<const std::uint8_t> next_row_block();
    [[nodiscard]] std::span<const std::uint8_t> next_row_piece();
    [[nodiscard]] std::uint64_t stored_row_of(std::uint64_t image_row) const noexcept;
    void read_stored(std::uint64_t offset, std::uint8_t* destination, std::uint64_t count);

    bitmap_input& input_;
    bitmap_geometry geometry_;
    std::uint64_t rows_per_block_ = 0; // 0: rows are too long and come in pieces
    bool rows_in_place_ = false;       // wide rows are handed out from the block itself
    std::uint64_t piece_bytes_ = 0;
    std::uint64_t next_row_ = 0;        // next image row, counted from the top
    std::uint64_t next_row_offset_ = 0; // within that row, when it comes in pieces
    std::uint64_t block_first_stored_ = 0;
    std::uint64_t block_rows_left_ = 0; // rows of the current block not yet handed out
    byte_buffer stored_;
    byte_buffer pixels_;
};

} // namespace qoify
