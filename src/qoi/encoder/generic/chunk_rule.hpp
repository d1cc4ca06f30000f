// The chunk rule, stated once for every encoder implementation: which chunk a pixel
// that misses the index takes (DIFF, LUMA, RGB or RGBA), as a little-endian
// word and a length. It is written over a lane type, so that each implementation (one
// pixel in a 32-bit word, or 4, 8 or 16 pixels in a vector register) adds
// only lane operations (lane_type.hpp), never a copy of the rule. Lanes
// hold pixels as r | g << 8 | b << 16 | a << 24.
#pragma once

#include "qoi/encoder/chunk_tags.hpp"

#include <cstdint>

namespace qoify::encoder {
namespace {

// The ranges each chunk can carry. Differences are taken byte-wise modulo
// 256 and biased, so that each range test is one mask test: a difference of
// -2..1 biased by 2 is 0..3.
// DIFF: vr, vg, vb in -2..1, biased by 2 into 0..3 (2 bits each).
inline constexpr std::uint32_t diff_bias = 0x020202;           // + 2 in bytes r, g, b
inline constexpr std::uint32_t diff_out_of_range = 0xFFFCFCFC; // set bits: beyond 0..3, or alpha changed
// LUMA: vg in -32..31 biased by 32 into 0..63; vg_r = vr - vg and vg_b =
// vb - vg in -8..7, biased by 8 into 0..15 (4 bits each).
inline constexpr std::uint32_t luma_bias = 0x082008; // + 8 in bytes r and b (holding vg_r, vg_b), + 32 in g
inline constexpr std::uint32_t luma_out_of_range = 0xFFF0C0F0; // beyond 0..15 and 0..63, or alpha changed
inline constexpr std::uint32_t alpha_mask = 0xFF000000;

template <class L>
struct chunk_choice {
    typename L::V word;   // the chunk's bytes, first byte lowest (RGBA's fifth, alpha, is not included)
    typename L::V length; // 1 to 5
};

// The differences from `previous` to `pixel`, biased for each range test.
// Every lane is independent of the others.
template <class L>
struct chunk_terms {
    typename L::V difference;  // vr, vg, vb, va
    typename L::V diff_biased; // vr, vg, vb + 2
    typename L::V luma_biased; // vg_r + 8, vg + 32, vg_b + 8, va

    chunk_terms(typename L::V pixel, typename L::V previous) noexcept
        : difference(L::sub_bytes(pixel, previous)),
          diff_biased(L::add_bytes(difference, L::splat(diff_bias)))
    {
        const typename L::V vg = L::and_(L::template shr<8>(difference), L::splat(0xFF));
        luma_biased =
            L::add_bytes(L::sub_bytes(difference, L::or_(vg, L::template shl<16>(vg))), L::splat(luma_bias));
    }

    // Zero where DIFF, or LUMA, can carry the pixel.
    [[nodiscard]] typename L::V diff_misfit() const noexcept
    {
        return L::and_(diff_biased, L::splat(diff_out_of_range));
    }
    [[nodiscard]] typename L::V luma_misfit() const noexcept
    {
        return L::and_(luma_biased, L::splat(luma_out_of_range));
    }

    // The chunk words: only the chunk's own bytes count (writers store four
    // and advance by the length), so the bytes above it may hold anything.
    [[nodiscard]] typename L::V diff_word() const noexcept
    {
        const typename L::V bits = L::and_(diff_biased, L::splat(0x030303)); // vr in byte 0, vg in 1, vb in 2
        return L::or_(L::or_(L::splat(op_diff), L::template shl<4>(bits)),
                      L::or_(L::template shr<6>(bits), L::template shr<16>(bits)));
    }
    [[nodiscard]] typename L::V luma_word() const noexcept
    {
        // vg + 32, then a byte of vg_b + 8 (low half) and vg_r + 8 (high half).
        return L::or_(L::or_(L::splat(op_luma), L::and_(L::template shr<8>(luma_biased), L::splat(0xFFF))),
                      L::template shl<12>(L::and_(luma_biased, L::splat(0xF))));
    }

    // RGB carries the colour when alpha is unchanged; RGBA (one byte more)
    // when it changed, which only four channels can. RGBA's tag is RGB's
    // with the low bit set: the bit is whether alpha changed.
    static_assert(op_rgba == (op_rgb | 1));
    template <int Channels>
    [[nodiscard]] chunk_choice<L> colour_chunk(typename L::V pixel) const noexcept
    {
        typename L::V tag = L::splat(op_rgb);
        typename L::V length = L::splat(4);
        if constexpr (Channels == 4) {
            const typename L::V alpha_changed =
                L::andnot(L::is_zero(L::and_(difference, L::splat(alpha_mask))), L::splat(1));
            tag = L::or_(tag, alpha_changed);
            length = L::add32(length, alpha_changed);
        }
        return {L::or_(L::template shl<8>(pixel), tag), length}; // tag, r, g, b
    }
};

// The chunk for `pixel` if it misses the index, `previous` being the pixel
// before it, in every lane at once.
template <class L, int Channels>
inline chunk_choice<L> choose_chunk(typename L::V pixel, typename L::V previous) noexcept
{
    const chunk_terms<L> terms(pixel, previous);
    const typename L::V is_diff = L::is_zero(terms.diff_misfit());
    const typename L::V is_luma = L::is_zero(terms.luma_misfit());
    const chunk_choice<L> colour = terms.template colour_chunk<Channels>(pixel);
    return {L::select(is_diff, terms.diff_word(), L::select(is_luma, terms.luma_word(), colour.word)),
            L::select(is_diff, L::splat(1), L::select(is_luma, L::splat(2), colour.length))};
}

// The chunk for one pixel in a 32-bit word (`S` a lane type of one lane)
// that misses the index, in plain integer arithmetic and without a branch:
// far fewer instructions than the lane form on a 32-bit word (about 40
// against 110), where the lane form's byte-wise operations cost several
// instructions each. (On x86 the lane form was nonetheless faster in the
// sparse mode; lanes.hpp, word_chunk_rule.)
template <class S, int Channels>
inline chunk_choice<S> choose_chunk_of_word(std::uint32_t pixel, std::uint32_t previous) noexcept
{
    // Each component's difference modulo 256: a borrow from the byte below
    // never reaches the byte kept.
    const std::uint32_t vr = pixel - previous;
    const std::uint32_t vg = (pixel >> 8) - (previous >> 8);
    const std::uint32_t vb = (pixel >> 16) - (previous >> 16);
    const std::uint32_t diff_r = (vr + 2) & 0xFF, diff_g = (vg + 2) & 0xFF, diff_b = (vb + 2) & 0xFF;
    const std::uint32_t luma_g = (vg + 32) & 0xFF, luma_r = (vr - vg + 8) & 0xFF,
                        luma_b = (vb - vg + 8) & 0xFF;
    const std::uint32_t alpha_changed =
        Channels == 4 ? static_cast<std::uint32_t>(((pixel ^ previous) & alpha_mask) != 0) : 0;
    // A changed alpha (4 once shifted) fails DIFF's range test too.
    const std::uint32_t is_diff =
        0u - static_cast<std::uint32_t>((alpha_changed << 2 | diff_r | diff_g | diff_b) < 4);
    const std::uint32_t is_luma =
        ~is_diff &
        (0u - static_cast<std::uint32_t>((alpha_changed == 0) & (luma_g < 64) & ((luma_r | luma_b) < 16)));
    const std::uint32_t is_colour = ~(is_diff | is_luma);
    const std::uint32_t diff_word = op_diff | diff_r << 4 | diff_g << 2 | diff_b;
    const std::uint32_t luma_word = op_luma | luma_g | (luma_r << 4 | luma_b) << 8;
    const std::uint32_t colour_word = pixel << 8 | op_rgb | alpha_changed; // tag, r, g, b
    return {(diff_word & is_diff) | (luma_word & is_luma) | (colour_word & is_colour),
            (1u & is_diff) | (2u & is_luma) | ((4u + alpha_changed) & is_colour)};
}

} // namespace
} // namespace qoify::encoder
