#include "bitmap/bitmap.hpp"

#include "shared/failure.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace qoify {

namespace {

// Stored rows are read in blocks of about this size (a multiple of 3, so
// that pieces of long rows hold whole pixels).
constexpr std::uint64_t read_block_bytes = 3 * 32 * 1024;

// Rows at least this long are handed out one at a time from the block they
// were read into; shorter ones are gathered into one piece.
constexpr std::uint64_t row_in_place_bytes_min = 1024;

template <std::size_t N>
std::uint32_t load_u32_le(const std::array<std::uint8_t, N>& bytes, std::size_t offset) noexcept
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

template <std::size_t N>
std::uint16_t load_u16_le(const std::array<std::uint8_t, N>& bytes, std::size_t offset) noexcept
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

constexpr std::uint64_t size_saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t multiply_saturating(std::uint64_t a, std::uint64_t b) noexcept
{
    return (b != 0 && a > size_saturated / b) ? size_saturated : a * b;
}

// Reads up to `count` bytes; fewer only at the end of the file.
std::size_t read_bytes(std::FILE* file, std::uint8_t* destination, std::size_t count)
{
    errno = 0;
    const std::size_t got = std::fread(destination, 1, count, file);
    if (got != count && std::ferror(file)) {
        raise_io_failure(errno);
    }
    return got;
}

} // namespace

std::uint32_t bmp_file_header::bfOffBits() const noexcept
{
    return load_u32_le(bytes, 10);
}
bool has_bitmap_signature(const bmp_file_header& file) noexcept
{
    return file.bytes[0] == 'B' && file.bytes[1] == 'M';
}

namespace {

// "qoif" alone starts many a text: a QOI header also has 3 or 4 channels
// (byte 12) and colour space 0 or 1 (byte 13).
bool is_qoi_header(const bmp_file_header& file) noexcept
{
    return (file.bytes[12] == 3 || file.bytes[12] == 4) && file.bytes[13] <= 1;
}

} // namespace

std::string_view image_format_by_signature(const bmp_file_header& file) noexcept
{
    struct signature {
        std::string_view format;
        std::size_t offset;
        std::string_view bytes;
    };
    using namespace std::string_view_literals;
    static constexpr std::array<signature, 8> signatures{{
        {"PNG", 0, "\x89PNG\r\n\x1a\n"sv},
        {"JPEG", 0, "\xff\xd8\xff"sv},
        {"GIF", 0, "GIF8"sv},
        {"QOI", 0, "qoif"sv},
        {"WebP", 8, "WEBP"sv}, // after "RIFF" and the length
        {"TIFF", 0, "II*\0"sv},
        {"TIFF", 0, "MM\0*"sv},
        {"PNM", 0, "P6\n"sv},
    }};
    for (const signature& known : signatures) {
        const auto* start = reinterpret_cast<const char*>(file.bytes.data()) + known.offset;
        if (std::string_view(start, known.bytes.size()) == known.bytes) {
            return known.format != "QOI" || is_qoi_header(file) ? known.format : std::string_view{};
        }
    }
    return {};
}

std::uint32_t bmp_info_header::biSize() const noexcept
{
    return load_u32_le(bytes, 0);
}
bool bmp_info_header::is_core_header() const noexcept
{
    return biSize() == bmp_core_header_size;
}

std::uint32_t bmp_info_header::biWidth() const noexcept
{
    return is_core_header() ? load_u16_le(bytes, 4) : load_u32_le(bytes, 4);
}

std::uint32_t bmp_info_header::biHeight() const noexcept
{
    return is_core_header() ? load_u16_le(bytes, 6) : load_u32_le(bytes, 8);
}

std::uint16_t bmp_info_header::biBitCount() const noexcept
{
    return is_core_header() ? load_u16_le(bytes, 10) : load_u16_le(bytes, 14);
}

std::uint32_t bmp_info_header::biCompression() const noexcept
{
    return is_core_header() ? 0 : load_u32_le(bytes, 16);
}

std::uint64_t bmp_pixel_data_offset_min(const bmp_info_header& info) noexcept
{
    constexpr std::uint64_t file_header_size = sizeof(bmp_file_header);
    return file_header_size + info.biSize();
}

bitmap_dimensions read_dimensions(const bitmap_headers& headers) noexcept
{
    const bmp_info_header& info = headers.info;
    bitmap_dimensions dimensions;
    dimensions.width = info.biWidth();
    // A negative height (two's complement) marks rows stored top row first;
    // the core header's 16-bit height has no sign.
    const std::uint32_t height_field = info.biHeight();
    dimensions.top_down = (height_field & 0x80000000u) != 0;
    dimensions.height = dimensions.top_down ? 0u - height_field : height_field;
    dimensions.channels = static_cast<std::uint8_t>(info.biBitCount() >> 3);
    return dimensions;
}

namespace {

std::uint64_t row_bytes_of(const bitmap_dimensions& dimensions) noexcept
{
    return std::uint64_t{dimensions.width} * dimensions.channels; // below 2^40: no overflow
}

// Stored rows are padded to whole 32-bit words, and never shorter than one.
std::uint64_t row_stride_of(const bitmap_dimensions& dimensions) noexcept
{
    const std::uint64_t row_bytes = row_bytes_of(dimensions);
    return row_bytes <= 4 ? 4 : (row_bytes + 3) / 4 * 4;
}

} // namespace

bitmap_geometry::bitmap_geometry(const bitmap_dimensions& dimensions, std::uint64_t pixel_data_offset)
    : width(dimensions.width),
      height(dimensions.height),
      top_down(dimensions.top_down),
      channels(dimensions.channels),
      row_bytes(row_bytes_of(dimensions)),
      row_stride(row_stride_of(dimensions)),
      pixel_data_offset(pixel_data_offset),
      stored_bytes(row_stride * height),
      pixel_bytes_size(row_bytes * height),
      pixel_count(std::uint64_t{width} * height)
{
}

bitmap_geometry plan_bitmap(const bitmap_headers& headers)
{
    const bitmap_dimensions dimensions = read_dimensions(headers);
    // Products are taken saturating, so that no header value can make a size
    // wrap round to one that passes the check.
    for (const std::uint64_t size : {multiply_saturating(row_stride_of(dimensions), dimensions.height),
                                     multiply_saturating(row_bytes_of(dimensions), dimensions.height)}) {
        check_byte_buffer_size(size);
    }
    // Data placed inside the headers cannot be pixels: such offsets read
    // from the end of the headers.
    const std::uint64_t pixel_data_offset =
        std::max<std::uint64_t>(headers.file.bfOffBits(), bmp_pixel_data_offset_min(headers.info));
    return bitmap_geometry(dimensions, pixel_data_offset);
}

bitmap_input::bitmap_input(file_handle file, std::string path)
    : file_(std::move(file)),
      path_(std::move(path)),
      length_(file_length(file_.get()))
{
}

void bitmap_input::close()
{
    close_file(file_, path_);
}

bitmap_headers read_bitmap_headers(bitmap_input& input)
{
    bitmap_headers headers;
    seek_file(input.file(), 0);
    (void)read_bytes(input.file(), headers.file.bytes.data(), headers.file.bytes.size());
    (void)read_bytes(input.file(), headers.info.bytes.data(), headers.info.bytes.size());
    // A header shorter than 40 bytes (other than the core header, read by
    // its own layout) ends where its size says: the bytes after it belong
    // to something else, so the fields it does not have read as 0. The
    // 16-byte OS/2 header, say, has no compression field.
    const std::uint32_t size = headers.info.biSize();
    if (size < headers.info.bytes.size() && !headers.info.is_core_header()) {
        std::fill(headers.info.bytes.begin() + std::max<std::uint32_t>(size, 4), headers.info.bytes.end(),
                  std::uint8_t{0});
    }
    return headers;
}

bitmap_format_verdict check_bitmap_format(const bmp_info_header& info) noexcept
{
    return {.compressed = info.biCompression() != 0, .not_24_bit = info.biBitCount() != 24};
}

std::uint64_t missing_pixel_bytes(const bitmap_geometry& geometry, std::uint64_t file_length) noexcept
{
    const std::uint64_t stored = geometry.stored_bytes;
    const std::uint64_t available =
        file_length > geometry.pixel_data_offset ? file_length - geometry.pixel_data_offset : 0;
    if (available >= stored) {
        return 0;
    }
    // Whole rows that are present, then the pixels of the row cut short.
    const std::uint64_t present = available / geometry.row_stride * geometry.row_bytes +
                                  std::min(available % geometry.row_stride, geometry.row_bytes);
    return geometry.pixel_bytes_size - present;
}

bitmap_pixel_reader::bitmap_pixel_reader(bitmap_input& input, const bitmap_geometry& geometry)
    : input_(input),
      geometry_(geometry)
{
    if (geometry_.pixel_bytes_size == 0) {
        next_row_ = geometry_.height; // nothing to hand out
        return;
    }
    if (geometry_.row_stride <= read_block_bytes) {
        // No more rows than the image has: a small image's buffers (zeroed
        // when made) stay small, which is most of its conversion's start-up.
        rows_per_block_ = std::min<std::uint64_t>(read_block_bytes / geometry_.row_stride, geometry_.height);
        rows_in_place_ = geometry_.row_bytes >= row_in_place_bytes_min;
        stored_ = byte_buffer(rows_per_block_ * geometry_.row_stride);
        if (!rows_in_place_) {
            pixels_ = byte_buffer(rows_per_block_ * geometry_.row_bytes);
        }
    } else {
        piece_bytes_ = read_block_bytes - read_block_bytes % geometry_.channels;
        pixels_ = byte_buffer(piece_bytes_);
    }
}

std::span<const std::uint8_t> bitmap_pixel_reader::next_pixels()
{
    if (next_row_ >= geometry_.height) {
        return {};
    }
    if (rows_per_block_ == 0) {
        return next_row_piece();
    }
    return rows_in_place_ ? next_stored_row() : next_row_block();
}

std::uint64_t bitmap_pixel_reader::piece_bytes_max() const noexcept
{
    if (rows_per_block_ == 0) {
        return piece_bytes_;
    }
    return rows_in_place_ ? geometry_.row_bytes : rows_per_block_ * geometry_.row_bytes;
}

std::uint64_t bitmap_pixel_reader::stored_row_of(std::uint64_t image_row) const noexcept
{
    return geometry_.top_down ? image_row : geometry_.height - 1 - image_row;
}

// Reads the stored rows behind the next block of image rows with one read.
void bitmap_pixel_reader::read_block()
{
    const std::uint64_t rows = std::min(rows_per_block_, geometry_.height - next_row_);
    block_first_stored_ = std::min(stored_row_of(next_row_), stored_row_of(next_row_ + rows - 1));
    read_stored(block_first_stored_ * geometry_.row_stride, stored_.data(), rows * geometry_.row_stride);
    block_rows_left_ = rows;
}

// One wide row, straight from the block, without its padding.
std::span<const std::uint8_t> bitmap_pixel_reader::next_stored_row()
{
    if (block_rows_left_ == 0) {
        read_block();
    }
    const std::uint64_t local_row = stored_row_of(next_row_) - block_first_stored_;
    ++next_row_;
    --block_rows_left_;
    return {stored_.data() + local_row * geometry_.row_stride, static_cast<std::size_t>(geometry_.row_bytes)};
}

// A block of narrow rows, copied out in image order without their padding.
std::span<const std::uint8_t> bitmap_pixel_reader::next_row_block()
{
    read_block();
    const std::uint64_t rows = block_rows_left_;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint64_t local_row = stored_row_of(next_row_ + i) - block_first_stored_;
        std::memcpy(pixels_.data() + i * geometry_.row_bytes,
                    stored_.data() + local_row * geometry_.row_stride, geometry_.row_bytes);
    }
    next_row_ += rows;
    block_rows_left_ = 0;
    return {pixels_.data(), static_cast<std::size_t>(rows * geometry_.row_bytes)};
}

// A row longer than a block comes in pieces of whole pixels.
std::span<const std::uint8_t> bitmap_pixel_reader::next_row_piece()
{
    const std::uint64_t count = std::min(piece_bytes_, geometry_.row_bytes - next_row_offset_);
    read_stored(stored_row_of(next_row_) * geometry_.row_stride + next_row_offset_, pixels_.data(), count);
    next_row_offset_ += count;
    if (next_row_offset_ == geometry_.row_bytes) {
        next_row_offset_ = 0;
        ++next_row_;
    }
    return {pixels_.data(), static_cast<std::size_t>(count)};
}

// Reads `count` bytes at `offset` within the pixel data. Bytes past the end
// of the file read as 0.
void bitmap_pixel_reader::read_stored(std::uint64_t offset, std::uint8_t* destination, std::uint64_t count)
{
    const std::uint64_t position = geometry_.pixel_data_offset + offset;
    const std::uint64_t available =
        position < input_.length() ? std::min(count, input_.length() - position) : 0;
    if (available > 0) {
        seek_file(input_.file(), position);
        if (read_bytes(input_.file(), destination, static_cast<std::size_t>(available)) != available) {
            throw failure(failure_kind::file,
                          "File `" + input_.path() + "' ended early: it changed while being read");
        }
    }
    std::memset(destination + available, 0, static_cast<std::size_t>(count - available));
}

} // namespace qoify
