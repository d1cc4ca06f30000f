// One conversion: the pixels of an open bitmap through the QOI encoder into
// a QOI sink (the output file, or memory), in blocks of a fixed size
// whatever the image's size. The program, the tests and the fuzz target all
// convert through here; the program through bitmap_conversion, which owns
// the input and the output file of one run.
#pragma once

#include "bitmap/bitmap.hpp"
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace qoify {

// Decides every size of the conversion: the bitmap's (see plan_bitmap) and
// the QOI file's at its largest, which must stay below the buffer limit
// too. Raises the allocation failure otherwise, before any pixel is read.
[[nodiscard]] bitmap_geometry plan_conversion(const bitmap_headers& headers);

// Encoded bytes are gathered into write blocks of at least this size (the
// last one aside), one write each.
inline constexpr std::size_t write_block_bytes = 128 * 1024;

// Writes the QOI file for `input` into `sink`: the header, then the stream
// in blocks. Closes the input once its last pixel is read.
void convert_bitmap(bitmap_input& input, const bitmap_geometry& geometry, qoi_sink& sink,
                    encoder_implementation implementation = default_encoder_implementation());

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
    void open_input();
    [[nodiscard]] const bitmap_headers& headers() const { return headers_; }
    [[nodiscard]] const bitmap_input& input() const { return *input_; }

    // Checks every size (raising the allocation failure for one too large)
    // and creates the output, refusing one that cannot be written or
    // replaced or that is the input itself, before any pixel is read.
    const bitmap_geometry& prepare_output();
    [[nodiscard]] const std::string& output_name() const { return writer_->output_name(); }

    // Converts every pixel into the output, closes the input, and gives the
    // complete file the output's name.
    [[nodiscard]] commit_outcome write_output();

private:
    std::string input_path_;
    std::optional<output_folder> folder_;
    std::optional<bitmap_input> input_;
    bitmap_headers headers_;
    std::optional<bitmap_geometry> geometry_;
    std::optional<qoi_file_writer> writer_;
};

} // namespace qoify
