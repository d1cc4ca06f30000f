// The encoder implementations the tests compare byte for byte: those the
// processor runs and, where SIMDe is installed, the AVX-512 implementation
// built over emulated intrinsics (avx512_emulation.hpp), so that it is
// checked on processors without AVX-512.
#pragma once

#include "qoi/qoi_encoder.hpp"

#include <vector>

namespace qoify::testing {

[[nodiscard]] const std::vector<encoder_implementation>& tested_encoder_implementations();

} // namespace qoify::testing
