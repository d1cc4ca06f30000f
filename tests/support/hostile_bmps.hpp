// Bitmaps with hostile or unusual headers, each with the outcome qoify must
// give. Used by the command-line test and to seed the fuzz corpus.
#pragma once

#include "support/bmp_builder.hpp"

#include <string>
#include <vector>

namespace qoify::testing {

enum class hostile_outcome {
    converted, // exit 0 and an output file
    refused,   // the format messages, exit 1, no output
    too_large, // "Memory allocation failed", exit 1, no output
};

struct hostile_bmp {
    std::string name = {};
    bytes file = {};
    std::string dimensions = {}; // as the dimension line prints them, "W x H x C"
    hostile_outcome outcome = hostile_outcome::converted;
    std::vector<std::string> refusals = {}; // the refusal messages, in order
    std::uint64_t missing_bytes = 0;        // pixel bytes the file lacks (a warning)
    std::uint32_t width = 0, height = 0;    // the converted image
    bytes pixels = {};                      // its pixels, top-down, unless all black
    bool all_black = false;                 // too large to list: every pixel is black
    std::string refusing_readers = {};      // named in the size warning, if readers refuse it
};

[[nodiscard]] std::vector<hostile_bmp> hostile_bmps();

// The QOI file qoify must write for a converted case.
[[nodiscard]] bytes expected_qoi_file(const hostile_bmp& bmp);

} // namespace qoify::testing
