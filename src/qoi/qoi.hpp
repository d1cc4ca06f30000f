// QOI output: the encoder, which turns pixel bytes into the chunk stream,
// and the file writer, which puts header and stream into the output file.
#pragma once

#include "shared/byte_buffer.hpp"
#include "shared/file_io.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qoify {

struct qoi_image_info {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 3; // 3 or 4
    std::uint8_t colorspace = 0;
};

inline constexpr std::array<std::uint8_t, 8> qoi_end_marker{0, 0, 0, 0, 0, 0, 0, 1};

// The output buffer for a whole image: room for every pixel as a full RGB
// or RGBA chunk, plus spare bytes for a closing run byte and the end marker.
[[nodiscard]] std::uint64_t qoi_output_buffer_size(std::uint64_t pixel_count, std::uint8_t channels) noexcept;

// The encoder's working state. Pixel bytes come in blue, green, red (and
// alpha) order and may be fed in pieces of whole pixels: the index, the
// previous pixel and the open run carry over from one piece to the next.
class qoi_encoder {
public:
    // `channels` is 3 or 4; anything else is a programming error.
    explicit qoi_encoder(std::uint8_t channels);

    // The most that encode() can write for `pixel_count` pixels.
    [[nodiscard]] static std::uint64_t encode_bound(std::uint64_t pixel_count, std::uint8_t channels) noexcept;
    // What finish() can write: the open run and the end marker.
    static constexpr std::size_t finish_bound = 1 + qoi_end_marker.size();

    // Encodes `pixels` into the start of `out`, which must hold encode_bound()
    // bytes. Returns the number of bytes written. A piece that is not a whole
    // number of pixels raises the index failure of its first missing byte.
    [[nodiscard]] std::size_t encode(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out);

    // Writes the open run, if any, and the end marker. Returns the count.
    [[nodiscard]] std::size_t finish(std::span<std::uint8_t> out);

    struct state {
        std::array<std::uint32_t, 64> index{}; // pixels as words: r | g << 8 | b << 16 | a << 24
        std::uint32_t previous = 0xFF000000u;  // black, a = 255
        std::uint32_t run = 0;
    };

private:
    std::uint8_t channels_;
    state state_;
};

// Encodes a whole image; `out` must hold qoi_output_buffer_size() bytes.
// Returns the stream's length, end marker included.
[[nodiscard]] std::int32_t qoi_encode(const byte_buffer& pixels, qoi_image_info info, byte_buffer& out);

// The 14-byte file header: "qoif", width and height big-endian, channels,
// colorspace.
struct qoi_header {
    std::array<std::uint8_t, 14> bytes{};
};
static_assert(sizeof(qoi_header) == 14);

[[nodiscard]] qoi_header make_qoi_header(const qoi_image_info& info) noexcept;

// The input's path with ".qoi" appended; nothing is removed.
[[nodiscard]] std::string qoi_output_name(const std::string& input_path);

// Writes a QOI file so that it appears complete or not at all: the data goes
// to a temporary file beside the output, which replaces the output only once
// it is complete and closed. The temporary is removed on every failure.
// Messages name the output file.
class qoi_file_writer {
public:
    // Refuses an existing output that may not be written (as opening it for
    // writing would), then creates the temporary.
    explicit qoi_file_writer(std::string output_name);
    ~qoi_file_writer();
    qoi_file_writer(const qoi_file_writer&) = delete;
    qoi_file_writer& operator=(const qoi_file_writer&) = delete;

    [[nodiscard]] const std::string& output_name() const noexcept { return output_name_; }

    void write_header(const qoi_header& header);
    void write_stream(std::span<const std::uint8_t> stream_bytes);

    // Closes the temporary and moves it over the output name.
    void commit();

private:
    std::string output_name_;
    std::string temporary_name_;
    file_handle file_;
    std::uint64_t stream_requested_ = 0;
    std::uint64_t stream_written_ = 0;
    bool committed_ = false;
};

// Writes `input_path`.qoi with the header and the encoded stream, announcing
// it with "Saving as <name>" once the file is created.
void write_qoi_file(const std::string& input_path, std::uint32_t width, std::uint32_t height,
                    std::uint8_t channels, const byte_buffer& encoded);

} // namespace qoify
