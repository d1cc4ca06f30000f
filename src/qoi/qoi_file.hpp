// The QOI file: its 14-byte header, the output's name, and the writer that
// puts header and stream into the file.
#pragma once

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
// it is complete and closed. The temporary is removed on every failure, and
// on an interruption. A FIFO or a device at the output name is written into
// directly instead. Messages name the output file.
class qoi_file_writer {
public:
    // Refuses an output name that cannot be written (too long, or an
    // existing file the user may not write, as opening it for writing
    // would), then creates the temporary.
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

} // namespace qoify
