// The chunk rule, stated once for every encoder path: which chunk a pixel
// that misses the index takes (DIFF, LUMA, RGB or RGBA), as a little-endian
// word and a length. It is written over a lane type, so that each path (one
// pixel in a 32-bit word, or 4, 8 or 16 pixels in a vector register) adds
// only lane operations (lane_type.hpp), never a copy of the rule. Lanes
// hold pixels as r | g << 8 | b << 16 | a << 24.
#pragma once

#include <cstdint>

namespace qoify::encoder {

// Chunk tags and the ranges each chunk can carry. Differences are taken
// byte-wise modulo 256 and biased, so that each range test is one mask test:
// a difference of -2..1 biased by 2 is 0..3.
inline constexpr std::uint32_t op_index = 0x00;
inline constexpr std::uint32_t op_diff = 0x40;
inline constexpr std::uint32_t op_luma = 0x80;
inline constexpr std::uint32_t op_run = 0xC0;
inline constexpr std::uint32_t op_rgb = 0xFE;
inline constexpr std::uint32_t op_rgba = 0xFF;

inline constexpr std::uint32_t run_length_max_incl = 62;

// DIFF: vr, vg, vb in -2..1, biased by 2 into 0..3 (2 bits each).
inline constexpr std::uint32_t diff_bias = 0x020202;          // + 2 in bytes r, g, b
inline constexpr std::uint32_t diff_out_of_range = 0xFFFCFCFC; // set bits: beyond 0..3, or alpha changed
// LUMA: vg in -32..31 biased by 32 into 0..63; vg_r = vr - vg and vg_b =
// vb - vg in -8..7, biased by 8 into 0..15 (4 bits each).
inline constexpr std::uint32_t luma_green_bias = 0x2000;        // + 32 in byte g
inline constexpr std::uint32_t luma_green_out_of_range = 0xC000; // beyond 0..63
inline constexpr std::uint32_t luma_red_blue_bias = 0x080008;  // + 8 in bytes r and b (holding vg_r, vg_b)
inline constexpr std::uint32_t luma_out_of_range = 0xFFF000F0; // beyond 0..15, or alpha changed
inline constexpr std::uint32_t alpha_mask = 0xFF000000;

template <class L>
struct chunk_choice {
    typename L::V word;   // the chunk's bytes, first byte lowest (RGBA's fifth, alpha, is not included)
    typename L::V length; // 1 to 5
};

// The chunk for `pixel` if it misses the index, `previous` being the pixel
// before it. Every lane is independent of the others.
template <class L, int Channels>
inline chunk_choice<L> choose_chunk(typename L::V pixel, typename L::V previous) noexcept
{
    using V = typename L::V;
    const V difference = L::sub_bytes(pixel, previous); // vr, vg, vb, va
    const V diff_biased = L::add_bytes(difference, L::splat(diff_bias));
    const V is_diff = L::is_zero(L::and_(diff_biased, L::splat(diff_out_of_range)));

    const V vg = L::and_(L::template shr<8>(difference), L::splat(0xFF));
    // vg_r + 8 in byte r, vg_b + 8 in byte b (byte g keeps vg, byte a va).
    const V luma_biased =
        L::add_bytes(L::sub_bytes(difference, L::or_(vg, L::template shl<16>(vg))), L::splat(luma_red_blue_bias));
    const V green_biased = L::add_bytes(difference, L::splat(luma_green_bias)); // vg + 32 in byte g
    const V is_luma = L::is_zero(L::or_(L::and_(luma_biased, L::splat(luma_out_of_range)),
                                        L::and_(green_biased, L::splat(luma_green_out_of_range))));

    const V diff_bits = L::and_(diff_biased, L::splat(0x030303));
    const V diff_word =
        L::or_(L::splat(op_diff), L::and_(L::or_(L::or_(L::template shl<4>(diff_bits), L::template shr<6>(diff_bits)),
                                                 L::template shr<16>(diff_bits)),
                                          L::splat(0x3F)));
    const V luma_word = L::or_(
        L::or_(L::splat(op_luma), L::and_(L::template shr<8>(green_biased), L::splat(0xFF))),
        L::or_(L::template shl<12>(L::and_(luma_biased, L::splat(0xF))),
               L::and_(L::template shr<8>(luma_biased), L::splat(0xF00))));

    // RGB carries the colour when alpha is unchanged; RGBA (one byte more,
    // tag 0xFF) when it changed, which only four channels can.
    V colour_tag = L::splat(op_rgb);
    V colour_length = L::splat(4);
    if constexpr (Channels == 4) {
        const V alpha_changed = L::andnot(L::is_zero(L::and_(difference, L::splat(alpha_mask))), L::splat(1));
        colour_tag = L::or_(colour_tag, alpha_changed);
        colour_length = L::add32(colour_length, alpha_changed);
    }
    const V colour_word = L::or_(L::template shl<8>(pixel), colour_tag); // tag, r, g, b

    return {L::select(is_diff, diff_word, L::select(is_luma, luma_word, colour_word)),
            L::select(is_diff, L::splat(1), L::select(is_luma, L::splat(2), colour_length))};
}

} // namespace qoify::encoder
