// The QOI file: its 14-byte header, its largest size, the output's name, and
// the sinks a conversion writes it into.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qoify {

struct qoi_image_info {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 3; // 3 or 4
    std::uint8_t colorspace = 0;
};

// The 14-byte file header: "qoif", width and height big-endian, channels,
// colorspace.
struct qoi_header {
    std::array<std::uint8_t, 14> bytes{};
};
static_assert(sizeof(qoi_header) == 14);

[[nodiscard]] qoi_header make_qoi_header(const qoi_image_info& info) noexcept;

// The largest QOI file an image can give: the header, every pixel a full
// colour chunk (a tag byte and the channels), and the end marker.
// Saturates rather than wrapping.
[[nodiscard]] std::uint64_t qoi_file_bytes_max(std::uint64_t pixel_count, std::uint8_t channels) noexcept;

// Where a QOI file goes: the header once, then the stream in write blocks.
class qoi_sink {
public:
    virtual ~qoi_sink() = default;
    virtual void write_header(const qoi_header& header) = 0;
    virtual void write_stream(std::span<const std::uint8_t> stream_bytes) = 0;
};

// A QOI file gathered in memory (for the tests and the fuzz target).
class qoi_memory_sink final : public qoi_sink {
public:
    void write_header(const qoi_header& header) override;
    void write_stream(std::span<const std::uint8_t> stream_bytes) override;
    [[nodiscard]] const std::vector<std::uint8_t>& file() const noexcept { return file_; }

private:
    std::vector<std::uint8_t> file_;
};

// The input's path with ".qoi" appended; nothing is removed.
[[nodiscard]] std::string qoi_output_name(const std::string& input_path);

// Which well-known QOI readers refuse an image of this size, as found by
// trying them: the format's reference decoder refuses when height >=
// 400,000,000 / width; ffmpeg pads the width up to a multiple of 64 and
// refuses when 8 x (padded width + 128) x (height + 128) >= 2^31 - 1. Both
// refuse an image without pixels (a width or height of 0).
struct qoi_reader_refusals {
    bool reference_decoder = false;
    bool ffmpeg = false;
    bool empty = false; // refused by both for having no pixels

    [[nodiscard]] bool any() const noexcept { return reference_decoder || ffmpeg; }
};

[[nodiscard]] qoi_reader_refusals readers_refusing(std::uint32_t width, std::uint32_t height) noexcept;

} // namespace qoify
