// The interface of an encoder implementation: one per instruction set, in
// instruction_sets/ with its own compiler flags, each either the group loop
// (groups/group_loop.hpp) over its group operations, for three channels, or
// the plain loop (plain_loop.hpp). The table lists them in order of
// preference (implementation_table.cpp). Adding one takes its file in
// instruction_sets/, its declaration below, its row in the table, and its
// source file and define in CMakeLists.txt (doc/development.md). Private to
// the encoder: its public face (qoi_encoder.hpp) only holds these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qoify::encoder {

// Carried from one piece of pixels to the next.
struct encoder_state {
    std::array<std::uint32_t, 64> index{}; // pixels as words: r | g << 8 | b << 16 | a << 24
    std::uint32_t previous = 0xFF000000u;  // black, a = 255
    std::uint32_t run = 0;
};

// One implementation's loop: whole pixels of `channels` bytes into an
// output of qoi_encoder::encode_bound() bytes; returns the count written.
using encode_function = std::size_t (*)(encoder_state& state, int channels, const std::uint8_t* pixels,
                                        std::size_t pixel_count, std::uint8_t* out);

struct implementation {
    std::string_view name;
    encode_function encode;
    // Whether the processor reports every instruction the implementation uses.
    bool (*runs_here)() noexcept;
};

// Every implementation built into the program, the preferred first.
[[nodiscard]] std::span<const implementation> implementation_table() noexcept;

// Each implementation's loop, defined in its own file built with its own flags.
std::size_t encode_portable(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx2(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_sse41(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx512(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_neon(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);

} // namespace qoify::encoder
