// The AVX2 implementation built counting the group loop's paths
// (src/qoi/encoder/groups/path_counts.hpp), where this build has it.
#pragma once

#include "qoi/encoder/groups/path_counts.hpp"
#include "qoi/qoi_encoder.hpp"

#include <optional>

namespace qoify::testing {

// The counted implementation, if built and the processor runs it.
[[nodiscard]] std::optional<encoder_implementation> counted_avx2();

// The counts since the last reset.
void reset_path_counts() noexcept;
[[nodiscard]] const encoder::path_counts& path_counts() noexcept;

} // namespace qoify::testing
