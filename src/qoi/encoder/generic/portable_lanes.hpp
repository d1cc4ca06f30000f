// The portable lane type: one pixel in a 32-bit word, byte-wise arithmetic
// done word-at-a-time (SWAR).
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/lanes.hpp"

#include <cstdint>

namespace qoify::encoder {
namespace {

// Runs the lane-generic encoder code on one pixel at a time, with plain integer operations on a
// 32-bit word and no state. Comparisons yield a mask of all ones or all zeros, which select,
// andnot and bits take as input.
struct portable_lanes {
    using V = std::uint32_t;
    static constexpr std::size_t count = 1;
    static constexpr emission_kind emission = emission_kind::fused;
    static constexpr bool word_chunk_rule = true; // as fast as the lane form, fewer instructions (lanes.hpp)
    static constexpr std::uint32_t high_bits = 0x80808080u;

    static V load(const std::uint32_t* from) noexcept { return *from; }
    static void store(std::uint32_t* to, V value) noexcept { *to = value; }
    static V splat(std::uint32_t value) noexcept { return value; }
    static V and_(V a, V b) noexcept { return a & b; }
    static V or_(V a, V b) noexcept { return a | b; }
    // The first operand is the one inverted: with an is_zero mask and 1, the result is 1 where the
    // tested value was nonzero.
    static V andnot(V mask, V value) noexcept { return ~mask & value; }
    static V add32(V a, V b) noexcept { return a + b; }
    static V sub32(V a, V b) noexcept { return a - b; }
    static V sub_bytes(V a, V b) noexcept
    {
        // Setting each top bit of a and clearing b's keeps borrows inside their byte; the XOR then
        // corrects the top bit. For 0x00 - 0x01: 0x80 - 0x01 = 0x7F, XOR 0x80 gives 0xFF.
        return ((a | high_bits) - (b & ~high_bits)) ^ ((a ^ ~b) & high_bits);
    }
    static V add_bytes(V a, V b) noexcept
    {
        // Seven-bit sums reach at most 0xFE, so no carry leaves a byte. For 0xFF + 0x02: 0x7F +
        // 0x02 = 0x81, XOR 0x80 gives 0x01.
        return ((a & ~high_bits) + (b & ~high_bits)) ^ ((a ^ b) & high_bits);
    }
    template <int N>
    static V shl(V value) noexcept
    {
        return value << N;
    }
    template <int N>
    static V shr(V value) noexcept
    {
        return value >> N;
    }
    static V is_zero(V value) noexcept { return 0u - static_cast<std::uint32_t>(value == 0); }
    static V equal(V a, V b) noexcept { return 0u - static_cast<std::uint32_t>(a == b); }
    static V select(V mask, V if_set, V otherwise) noexcept { return (if_set & mask) | (otherwise & ~mask); }
    // The qualifier is needed: unqualified, the name would find this member and recurse.
    static V index_position(V pixel) noexcept { return encoder::index_position(pixel); }
    // One bit per lane, set where the lane's mask is.
    static std::uint64_t bits(V mask) noexcept { return mask & 1; }

    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        load_pixels_singly<Channels>(bytes, count, words);
    }
};
static_assert(lane_type<portable_lanes>);

} // namespace
} // namespace qoify::encoder
