// One conversion: the pixels of an open bitmap through the QOI encoder into
// a QOI sink (the output file, or memory), in blocks of a fixed size
// whatever the image's size. The program, the tests and the fuzz target all
// convert through here; the program through bitmap_conversion, which owns
// the input and the output file of one run.
#pragma once

#include "bitmap/bitmap.hpp"
#include "conversion/qoi_file_writer.hpp"
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"
#include "shared/byte_buffer.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qoify {

// Decides every size of the conversion: the bitmap's (see plan_bitmap) and
// the QOI file's at its largest, which must stay below the buffer limit
// too. Raises the allocation failure otherwise, before any pixel is read.
[[nodiscard]] bitmap_geometry plan_conversion(const bitmap_headers& headers);

// Encoded bytes are gathered into write blocks of at least this size (the
// last one aside), one write each.
inline constexpr std::size_t write_block_bytes = 1024 * 1024;

// Writes the QOI file for `input` into `sink`: the header, then the stream
// in blocks. Closes the input once its last pixel is read.
void convert_bitmap(bitmap_input& input, const bitmap_geometry& geometry, qoi_sink& sink,
                    encoder_implementation implementation = default_encoder_implementation());

// The most pixels an image may have: its QOI file at the largest (4 bytes a
// pixel, the header and the end marker) must stay below the buffer limit.
inline constexpr std::uint64_t conversion_pixels_max = (byte_buffer_size_max_excl - 1 - 22) / 4;

// What the driver tells the user about an opened input, all read once from
// its headers: the dimension line, the refusals, and what a refused file is.
struct input_description {
    bitmap_dimensions dimensions;
    bitmap_format_verdict verdict;
    bool empty = false;            // the file has no bytes at all
    bool bitmap_signature = false; // it starts with "BM"
    std::string_view other_format; // what its first bytes announce, if not a bitmap
};

// What the driver warns of before the output is written.
struct output_plan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixel_count = 0;
    std::uint64_t missing_pixel_bytes = 0; // beyond the file's end, read as 0
    qoi_reader_refusals refusals;
};

// The program's conversion of one bitmap into its QOI file, in the steps
// the driver reports between: the input is opened and its headers read,
// then (for an image the driver accepts) every size is checked and the
// output prepared, then the file is written and given its name. Each step
// raises a file failure that names its file.
class bitmap_conversion {
public:
    // Opens the output's folder (before the input: a path changed meanwhile
    // cannot send the output elsewhere).
    explicit bitmap_conversion(const std::string& input_path);

    // Opens the input and reads its headers. Its failure is the one the
    // driver reports as an input that cannot be opened.
    [[nodiscard]] input_description open_input();
    [[nodiscard]] const std::string& input_path() const noexcept { return input_path_; }

    // Checks every size and creates the output, refusing one that cannot be
    // written or replaced or that is the input itself, before any pixel is
    // read. An image too large for the buffers raises the allocation
    // failure, and too_large() tells it from any other.
    [[nodiscard]] output_plan prepare_output();
    [[nodiscard]] bool too_large() const noexcept { return too_large_; }
    [[nodiscard]] const std::string& output_name() const { return writer_->output_name(); }

    // Converts every pixel into the output, closes the input, and gives the
    // complete file the output's name. (The implementation is chosen only
    // by the benchmarks, to time each in a whole conversion.)
    [[nodiscard]] commit_outcome
    write_output(encoder_implementation implementation = default_encoder_implementation());

private:
    std::string input_path_;
    std::optional<output_folder> folder_;
    std::optional<bitmap_input> input_;
    bitmap_headers headers_;
    std::optional<bitmap_geometry> geometry_;
    std::optional<qoi_file_writer> writer_;
    bool too_large_ = false;
};

} // namespace qoify
