// The sizes of a stretch (stretch.hpp), shared by its steps.
#pragma once

#include <cstddef>

namespace qoify::encoder {
namespace {

constexpr std::size_t stretch_pixels_max = 64; // one bit each in a 64-bit mask
constexpr std::size_t long_run_min = 4;        // a run this long ends a stretch
constexpr std::size_t lookback = 4;            // lanes before pixel 0: the previous pixel and no repeats
constexpr std::size_t load_step_pixels = 16;   // a multiple of every lane count

} // namespace
} // namespace qoify::encoder
