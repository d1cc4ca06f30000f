// Pixels as the encoder holds them: one 32-bit word, red in the low byte,
// then green, blue and alpha (255 for three channels). Equal pixels give
// equal words, and an RGB chunk is its tag followed by the word's low three
// bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qoify::encoder {
namespace {

inline std::uint32_t byte_swap32(std::uint32_t word) noexcept
{
    return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}

inline std::uint32_t load_le32(const std::uint8_t* bytes) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::big ? byte_swap32(word) : word;
}

inline void store_le32(std::uint8_t* bytes, std::uint32_t word) noexcept
{
    if constexpr (std::endian::native == std::endian::big) {
        word = byte_swap32(word);
    }
    std::memcpy(bytes, &word, sizeof word);
}

inline void store_le64(std::uint8_t* bytes, std::uint64_t word) noexcept
{
    if constexpr (std::endian::native == std::endian::big) {
        word = std::uint64_t{byte_swap32(static_cast<std::uint32_t>(word))} << 32 |
               byte_swap32(static_cast<std::uint32_t>(word >> 32));
    }
    std::memcpy(bytes, &word, sizeof word);
}

// Writes a chunk of up to four bytes (and RGBA's fifth, alpha) and returns
// the position after it.
template <int Channels>
std::uint8_t* write_chunk(std::uint8_t* out, std::uint32_t word, std::uint32_t length,
                          std::uint32_t pixel) noexcept
{
    store_le32(out, word);
    if constexpr (Channels == 4) {
        out[4] = static_cast<std::uint8_t>(pixel >> 24); // RGBA's fifth byte; overwritten otherwise
    }
    return out + length;
}

// Reads one pixel with a single 4-byte load; for three channels that load
// reaches one byte into the next pixel, so it is used only where one follows.
// Swapping blue and red is a byte swap and a shift.
template <int Channels>
inline std::uint32_t load_pixel_ahead(const std::uint8_t* bytes) noexcept
{
    const std::uint32_t bgra = load_le32(bytes);
    const std::uint32_t alpha = Channels == 4 ? bgra & 0xFF000000u : 0xFF000000u;
    return (byte_swap32(bgra) >> 8) | alpha;
}

// Reads one pixel byte by byte: safe for the last pixel of a buffer.
template <int Channels>
inline std::uint32_t load_pixel_exact(const std::uint8_t* bytes) noexcept
{
    const std::uint32_t alpha = Channels == 4 ? bytes[3] : 0xFFu;
    return bytes[2] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]} << 16 | alpha << 24;
}

// Loads `count` pixels into words, never reading past the last pixel.
template <int Channels>
inline void load_pixels_singly(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
{
    std::size_t k = 0;
    for (; k + 1 < count; ++k) {
        words[k] = load_pixel_ahead<Channels>(bytes + k * Channels);
    }
    if (k < count) {
        words[k] = load_pixel_exact<Channels>(bytes + k * Channels);
    }
}

// From one bit per byte of a window of `WindowBytes` (set where the byte
// differs from the byte one pixel before), one bit per whole pixel of the
// window at its first byte: set where any of the pixel's bytes differs.
template <int Channels, std::size_t WindowBytes>
constexpr std::uint64_t changed_pixel_starts(std::uint32_t changed) noexcept
{
    static_assert(WindowBytes <= 32);
    std::uint32_t whole_pixel_starts = 0;
    for (std::size_t start = 0; start + Channels <= WindowBytes; start += Channels) {
        whole_pixel_starts |= 1u << start;
    }
    std::uint32_t any_byte = changed;
    for (int byte = 1; byte < Channels; ++byte) {
        any_byte |= changed >> byte;
    }
    return any_byte & whole_pixel_starts;
}

// The pixel's index position, r * 3 + g * 5 + b * 7 + a * 11 modulo 64, in
// two multiplications: red and blue, then green and alpha, sit 16 bits
// apart, so each product gathers its two weighted bytes in bits 16 and up,
// above the cross terms (at most 255 * 7 + 255 * 11, below 2^16: no carry).
constexpr std::uint32_t index_position(std::uint32_t pixel) noexcept
{
    const std::uint32_t red_blue = pixel & 0x00FF00FF, green_alpha = (pixel >> 8) & 0x00FF00FF;
    return ((red_blue * (3u << 16 | 7u) + green_alpha * (5u << 16 | 11u)) >> 16) & 63;
}

} // namespace
} // namespace qoify::encoder
