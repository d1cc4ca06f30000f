// One conversion: the pixels of an open bitmap through the QOI encoder into
// a QOI sink (the output file, or memory), in blocks of a fixed size
// whatever the image's size. The program, the tests and the fuzz target all
// convert through here.
#pragma once

#include "bitmap/bitmap.hpp"
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"

#include <cstddef>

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

} // namespace qoify
