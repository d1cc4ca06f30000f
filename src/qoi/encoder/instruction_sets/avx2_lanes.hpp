// The AVX2 lane type: eight pixels per 256-bit vector, three-channel
// pixels loaded eight at a time with a byte shuffle. Included only by files
// built with AVX2 enabled.
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/lanes.hpp"

#include <immintrin.h>

namespace qoify::encoder {
namespace {

struct avx2_lanes {
    using V = __m256i;
    static constexpr std::size_t count = 8;
    static constexpr emission_kind emission = emission_kind::stored_slots;

    static V load(const std::uint32_t* from) noexcept
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    }
    static void store(std::uint32_t* to, V value) noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
    }
    static V splat(std::uint32_t value) noexcept { return _mm256_set1_epi32(static_cast<int>(value)); }
    static V and_(V a, V b) noexcept { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) noexcept { return _mm256_or_si256(a, b); }
    static V andnot(V mask, V value) noexcept { return _mm256_andnot_si256(mask, value); }
    static V add32(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
    static V sub32(V a, V b) noexcept { return _mm256_sub_epi32(a, b); }
    static V add_bytes(V a, V b) noexcept { return _mm256_add_epi8(a, b); }
    static V sub_bytes(V a, V b) noexcept { return _mm256_sub_epi8(a, b); }
    template <int N>
    static V shl(V value) noexcept
    {
        return _mm256_slli_epi32(value, N);
    }
    template <int N>
    static V shr(V value) noexcept
    {
        return _mm256_srli_epi32(value, N);
    }
    static V is_zero(V value) noexcept { return _mm256_cmpeq_epi32(value, _mm256_setzero_si256()); }
    static V equal(V a, V b) noexcept { return _mm256_cmpeq_epi32(a, b); }
    static V select(V mask, V if_set, V otherwise) noexcept
    {
        return _mm256_blendv_epi8(otherwise, if_set, mask);
    }
    // Stores lanes 0 to 7 of `lows` and `highs` as eight 64-bit pairs.
    static void store_pairs(std::uint64_t* to, V lows, V highs) noexcept
    {
        const __m256i first = _mm256_unpacklo_epi32(lows, highs);  // pairs 0, 1 | 4, 5
        const __m256i second = _mm256_unpackhi_epi32(lows, highs); // pairs 2, 3 | 6, 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    static std::uint64_t bits(V mask) noexcept
    {
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    }
    // The sparse mode's window: 32 bytes compared with the 32 one pixel
    // before; a pixel changed if any of its bytes did, and its first byte's
    // bit says so. (No pext: it is microcoded, and slow, on AMD before Zen 3.)
    static constexpr std::size_t change_window = 32;
    template <int Channels>
    static std::uint64_t pixel_changes(const std::uint8_t* bytes) noexcept
    {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - Channels));
        const auto changed =
            ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(now, before)));
        return changed_pixel_starts<Channels, change_window>(changed);
    }

    // As for SSE2: components widened to 16 bits, multiply-added with their
    // weights, pairs of sums added (within each 128-bit half).
    static V index_position(V pixel) noexcept
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i weights = _mm256_set_epi16(11, 7, 5, 3, 11, 7, 5, 3, 11, 7, 5, 3, 11, 7, 5, 3);
        const __m256 low = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpacklo_epi8(pixel, zero), weights));
        const __m256 high =
            _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpackhi_epi8(pixel, zero), weights));
        const __m256i sums =
            _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm256_and_si256(sums, splat(63));
    }

    // Eight three-channel pixels (24 bytes) from two 16-byte loads, at 0 and
    // at 8, so nothing past the last pixel is read: each half shuffles its
    // four pixels' blue, green, red into red, green, blue, alpha.
    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        std::size_t k = 0;
        if constexpr (Channels == 3) {
            const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, //
                                                   6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
            const __m256i alpha = splat(0xFF000000u);
            for (; k + 8 <= count; k += 8) {
                const std::uint8_t* eight = bytes + k * 3;
                const __m256i loaded =
                    _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(eight)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight + 8)));
                store(words + k, _mm256_or_si256(_mm256_shuffle_epi8(loaded, order), alpha));
            }
        }
        load_pixels_singly<Channels>(bytes + k * Channels, count - k, words + k);
    }
};
static_assert(lane_type<avx2_lanes>);

} // namespace
} // namespace qoify::encoder
