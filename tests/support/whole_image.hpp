// Whole-image helpers over the library's streaming API, for the tests, the
// fuzz target and the benchmark: the program itself never holds a whole
// image, but checks are simplest on one.
#pragma once

#include "bitmap/bitmap.hpp"
#include "qoi/qoi_encoder.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace qoify::testing {

// Opens `path` as the program opens its input (a regular file only, for
// binary reading), without the folder the program opens it through.
[[nodiscard]] bitmap_input open_bitmap(const std::string& path);

struct loaded_bitmap {
    bitmap_geometry geometry;
    std::vector<std::uint8_t> pixel_bytes; // rows top-down, blue, green, red, no padding
};

// Reads the image from an open input through bitmap_pixel_reader, checking
// its sizes first as the program does; closes the input.
[[nodiscard]] loaded_bitmap load_pixel_bytes(bitmap_input& input);

[[nodiscard]] loaded_bitmap load_pixel_bytes(const std::filesystem::path& path);

// Encodes whole pixels with qoi_encoder on the given implementation (by default the
// one the program uses): the stream, end marker included.
[[nodiscard]] std::vector<std::uint8_t>
qoi_encode(std::span<const std::uint8_t> pixels, std::uint8_t channels,
           encoder_implementation implementation = default_encoder_implementation());

} // namespace qoify::testing
