// The QOI chunks' tags, and the longest run one RUN chunk holds: the
// format's constants, shared by every implementation and by the encoder's
// public face (which writes the run still open at the end).
#pragma once

#include <cstdint>

namespace qoify::encoder {

inline constexpr std::uint32_t op_index = 0x00;
inline constexpr std::uint32_t op_diff = 0x40;
inline constexpr std::uint32_t op_luma = 0x80;
inline constexpr std::uint32_t op_run = 0xC0;
inline constexpr std::uint32_t op_rgb = 0xFE;
inline constexpr std::uint32_t op_rgba = 0xFF;

inline constexpr std::uint32_t run_length_max_incl = 62;

} // namespace qoify::encoder
