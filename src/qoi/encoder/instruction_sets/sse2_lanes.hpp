// The SSE2 lane type: four pixels per vector. SSE2 is part of every
// x86-64 processor, so every x86 implementation may also use it, for instance for one
// pixel at a time.
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/lanes.hpp"

#include <emmintrin.h>

namespace qoify::encoder {
namespace {

struct sse2_lanes {
    using V = __m128i;
    static constexpr std::size_t count = 4;
    static constexpr emission_kind emission = emission_kind::fused;

    static V load(const std::uint32_t* from) noexcept
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    }
    static void store(std::uint32_t* to, V value) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value);
    }
    static V splat(std::uint32_t value) noexcept { return _mm_set1_epi32(static_cast<int>(value)); }
    static V and_(V a, V b) noexcept { return _mm_and_si128(a, b); }
    static V or_(V a, V b) noexcept { return _mm_or_si128(a, b); }
    static V andnot(V mask, V value) noexcept { return _mm_andnot_si128(mask, value); }
    static V add32(V a, V b) noexcept { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) noexcept { return _mm_sub_epi32(a, b); }
    static V add_bytes(V a, V b) noexcept { return _mm_add_epi8(a, b); }
    static V sub_bytes(V a, V b) noexcept { return _mm_sub_epi8(a, b); }
    template <int N>
    static V shl(V value) noexcept
    {
        return _mm_slli_epi32(value, N);
    }
    template <int N>
    static V shr(V value) noexcept
    {
        return _mm_srli_epi32(value, N);
    }
    static V is_zero(V value) noexcept { return _mm_cmpeq_epi32(value, _mm_setzero_si128()); }
    static V equal(V a, V b) noexcept { return _mm_cmpeq_epi32(a, b); }
    static V select(V mask, V if_set, V otherwise) noexcept
    {
        return or_(and_(mask, if_set), andnot(mask, otherwise));
    }
    // Stores lanes 0 to 3 of `lows` and `highs` as four 64-bit pairs.
    static void store_pairs(std::uint64_t* to, V lows, V highs) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(lows, highs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), _mm_unpackhi_epi32(lows, highs));
    }
    static std::uint64_t bits(V mask) noexcept
    {
        return static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
    }

    // The sparse mode's window: 32 bytes, in two halves, compared with the
    // 32 one pixel before, as for AVX2.
    static constexpr std::size_t change_window = 32;
    template <int Channels>
    static std::uint64_t pixel_changes(const std::uint8_t* bytes) noexcept
    {
        const auto unchanged = [&](std::size_t half) {
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + half));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + half - Channels));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before)));
        };
        return changed_pixel_starts<Channels, change_window>(~(unchanged(0) | unchanged(16) << 16));
    }

    // The components widened to 16 bits and multiply-added with their
    // weights, pairs of sums then added.
    static V index_position(V pixel) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights = _mm_set_epi16(11, 7, 5, 3, 11, 7, 5, 3);
        const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pixel, zero), weights));
        const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pixel, zero), weights));
        const __m128i sums =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm_and_si128(sums, splat(63));
    }

    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        load_pixels_singly<Channels>(bytes, count, words);
    }
};
static_assert(lane_type<sse2_lanes>);

} // namespace
} // namespace qoify::encoder
