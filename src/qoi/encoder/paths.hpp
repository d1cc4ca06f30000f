// The encoder's loop compiled once per instruction set. Each path lives in
// a file built with its own target flags; qoi_encoder picks one per run
// from what the processor reports.
#pragma once

#include "qoi/qoi_encoder.hpp"

#include <cstddef>
#include <cstdint>

namespace qoify::encoder {

using encode_function = qoi_encoder::encode_function;

std::size_t encode_portable(qoi_encoder::state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
#if QOIFY_X86_PATHS
std::size_t encode_sse2(qoi_encoder::state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx2(qoi_encoder::state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx512(qoi_encoder::state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
#endif

} // namespace qoify::encoder
