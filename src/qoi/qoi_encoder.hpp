// The QOI encoder: turns pixel bytes into the chunk stream that follows the
// file header, closed by the end marker. It does no input or output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qoify {

inline constexpr std::array<std::uint8_t, 8> qoi_end_marker{0, 0, 0, 0, 0, 0, 0, 1};

// The encoder's working state. Pixel bytes come in blue, green, red (and
// alpha) order and may be fed in pieces of whole pixels: the index, the
// previous pixel and the open run carry over from one piece to the next.
class qoi_encoder {
public:
    // `channels` is 3 or 4; anything else is a programming error.
    explicit qoi_encoder(std::uint8_t channels);

    // The most that encode() can write for `pixel_count` pixels.
    [[nodiscard]] static std::uint64_t encode_bound(std::uint64_t pixel_count, std::uint8_t channels) noexcept;
    // What finish() can write: the open run and the end marker.
    static constexpr std::size_t finish_bound = 1 + qoi_end_marker.size();

    // Encodes `pixels` into the start of `out`, which must hold encode_bound()
    // bytes. Returns the number of bytes written. A piece that is not a whole
    // number of pixels raises the index failure of its first missing byte.
    [[nodiscard]] std::size_t encode(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out);

    // Writes the open run, if any, and the end marker. Returns the count.
    [[nodiscard]] std::size_t finish(std::span<std::uint8_t> out);

    struct state {
        std::array<std::uint32_t, 64> index{}; // pixels as words: r | g << 8 | b << 16 | a << 24
        std::uint32_t previous = 0xFF000000u;  // black, a = 255
        std::uint32_t run = 0;
    };

private:
    std::uint8_t channels_;
    state state_;
};

} // namespace qoify
