// The plain QOI encoder, written straight from the chunk rules and kept
// only as the oracle for the fast encoder in the library: both must give
// the same bytes for every input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qoify::testing {

// Encodes whole pixels (blue, green, red (, alpha)) into `out`, which must
// hold (channels + 1) bytes a pixel plus 9; returns the stream's length,
// end marker included.
std::size_t plain_qoi_encode(std::span<const std::uint8_t> pixels, int channels, std::uint8_t* out);

[[nodiscard]] std::vector<std::uint8_t> plain_qoi_encode(std::span<const std::uint8_t> pixels, int channels);

} // namespace qoify::testing
