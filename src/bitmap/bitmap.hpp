// Reading uncompressed 24-bit BMP files: the two header records, the format
// check, and the pixel rows in top-to-bottom order without their padding.
#pragma once

#include "shared/byte_buffer.hpp"
#include "shared/file_io.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qoify {

// The headers are kept as the file's own little-endian byte images; the
// accessors decode the fields at their offsets on any host.
struct bmp_file_header {
    std::array<std::uint8_t, 14> bytes{};

    [[nodiscard]] std::uint32_t bfOffBits() const noexcept;
};
static_assert(sizeof(bmp_file_header) == 14);

struct bmp_info_header {
    std::array<std::uint8_t, 40> bytes{};

    [[nodiscard]] std::uint32_t biWidth() const noexcept;
    [[nodiscard]] std::uint32_t biHeight() const noexcept;
    [[nodiscard]] std::uint16_t biBitCount() const noexcept;
    [[nodiscard]] std::uint32_t biCompression() const noexcept;
};
static_assert(sizeof(bmp_info_header) == 40);

struct bitmap_headers {
    bmp_file_header file;
    bmp_info_header info;
};

// Pixel rows never start inside the two headers.
inline constexpr std::uint64_t bmp_pixel_data_offset_min = 54;

// The image as the conversion sees it. Sizes are 64-bit and saturate, so no
// header value can make them wrap.
struct bitmap_geometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0; // the magnitude of biHeight
    bool top_down = false;    // a negative biHeight stores the top row first
    std::uint8_t channels = 0;
    std::uint64_t row_bytes = 0;  // one row's pixels, without padding
    std::uint64_t row_stride = 0; // one stored row, padded to a multiple of 4
    std::uint64_t pixel_data_offset = 0;

    [[nodiscard]] std::uint64_t stored_bytes() const noexcept;     // all stored rows
    [[nodiscard]] std::uint64_t pixel_bytes_size() const noexcept; // all rows, unpadded
};

[[nodiscard]] bitmap_geometry describe_bitmap(const bitmap_headers& headers) noexcept;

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

// Opens `path` for binary reading. A directory, or anything else that cannot
// be read as a file, raises a file failure.
[[nodiscard]] bitmap_input open_bitmap(const std::string& path);

// Reads both header records from the start of the file. Bytes that a short
// file lacks read as 0; nothing is validated here.
[[nodiscard]] bitmap_headers read_bitmap_headers(bitmap_input& input);

// Whether the image is one that can be converted: uncompressed, 24 bits per pixel.
[[nodiscard]] bool bitmap_format_supported(const bmp_info_header& info) noexcept;

// Prints why an image cannot be converted, if it cannot; true if it can.
[[nodiscard]] bool check_bitmap_format(const bmp_info_header& info);

// How many bytes of row pixels (padding not counted) lie beyond the end of a
// file of `file_length` bytes: they are read as 0.
[[nodiscard]] std::uint64_t missing_pixel_bytes(const bitmap_geometry& geometry,
                                                std::uint64_t file_length) noexcept;

// Hands out the image's pixel bytes, top row first, without row padding, in
// pieces of at most a few hundred kilobytes. The input's rows are read in
// blocks; for bottom-up files the blocks are taken from the end backwards.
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
    std::uint64_t rows_per_block_ = 0;  // 0: rows are too long and come in pieces
    bool rows_in_place_ = false;        // wide rows are handed out from the block itself
    std::uint64_t piece_bytes_ = 0;
    std::uint64_t next_row_ = 0;        // next image row, counted from the top
    std::uint64_t next_row_offset_ = 0; // within that row, when it comes in pieces
    std::uint64_t block_first_stored_ = 0;
    std::uint64_t block_rows_left_ = 0; // rows of the current block not yet handed out
    byte_buffer stored_;
    byte_buffer pixels_;
};

// Reads the whole image into `pixel_bytes` (height x width x 3 bytes, rows
// top-down, each pixel as blue, green, red) and closes the input.
[[nodiscard]] byte_buffer load_pixel_bytes(bitmap_input& input, const bitmap_geometry& geometry);

} // namespace qoify
