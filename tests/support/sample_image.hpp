// A 2 x 2 sample with four different pixels: its pixels (top-down, blue,
// green, red), its bitmap, and the QOI file qoify must make of it.
#pragma once

#include <cstdint>
#include <vector>

namespace qoify::testing {

[[nodiscard]] const std::vector<std::uint8_t>& sample_pixels();
[[nodiscard]] std::vector<std::uint8_t> sample_bitmap();
[[nodiscard]] std::vector<std::uint8_t> sample_qoi(const std::vector<std::uint8_t>& pixels = sample_pixels());

} // namespace qoify::testing
