// The encoder's working state and the signature every path's loop has.
// Private to the encoder: its public face (qoi_encoder.hpp) only holds them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {

// Carried from one piece of pixels to the next.
struct encoder_state {
    std::array<std::uint32_t, 64> index{}; // pixels as words: r | g << 8 | b << 16 | a << 24
    std::uint32_t previous = 0xFF000000u;  // black, a = 255
    std::uint32_t run = 0;
};

// One path's loop: whole pixels of `channels` bytes into an output of
// qoi_encoder::encode_bound() bytes; returns the count written.
using encode_function = std::size_t (*)(encoder_state& state, int channels, const std::uint8_t* pixels,
                                        std::size_t pixel_count, std::uint8_t* out);

} // namespace qoify::encoder
