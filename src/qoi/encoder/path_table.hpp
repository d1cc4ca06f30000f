// The encoder's paths: one row each, in one table, in order of preference
// (path_table.cpp). Adding a path takes a lanes header, a path file, a row
// and a line in CMakeLists.txt.
#pragma once

#include "qoi/encoder/encoder_state.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qoify::encoder {

struct path_entry {
    std::string_view name;
    encode_function encode;
    // Whether the processor reports every instruction the path uses.
    bool (*runs_here)() noexcept;
    // Whether the path may be the default on this processor: false where
    // it runs, but a path after it in the table is faster.
    bool (*default_here)() noexcept;
};

// Every path built into the program, the preferred first.
[[nodiscard]] std::span<const path_entry> path_table() noexcept;

// Each path's loop, defined in its own file built with its own flags.
std::size_t encode_portable(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_sse2(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx2(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_avx512(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);
std::size_t encode_neon(encoder_state&, int, const std::uint8_t*, std::size_t, std::uint8_t*);

} // namespace qoify::encoder
