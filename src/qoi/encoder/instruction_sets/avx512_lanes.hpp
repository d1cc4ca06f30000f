// The AVX-512 lane type: the AVX2 lanes (eight pixels per 256-bit vector)
// with what AVX-512 does in fewer instructions: three-channel pixels loaded
// with one masked load and one byte permutation (VBMI), selects in one
// instruction, and the chunks placed four at a time by byte compaction
// (VBMI2) instead of one store each. 512-bit vectors ran faster in a loop
// of encoding alone but slower in whole conversions, where the stretches
// come between other work and the processor slows down to switch to them.
// Included only by files built with the AVX-512 flags.
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/instruction_sets/avx2_lanes.hpp"
#include "qoi/encoder/lanes.hpp"

#include <algorithm>
#include <immintrin.h>

namespace qoify::encoder {
namespace {

struct avx512_lanes : avx2_lanes {
    static constexpr emission_kind emission = emission_kind::squeezed_slots;

    static V is_zero(V value) noexcept { return _mm256_movm_epi32(_mm256_testn_epi32_mask(value, value)); }
    static V equal(V a, V b) noexcept { return _mm256_movm_epi32(_mm256_cmpeq_epi32_mask(a, b)); }
    // Bitwise mask ? if_set : otherwise, in one instruction.
    static V select(V mask, V if_set, V otherwise) noexcept
    {
        return _mm256_ternarylogic_epi32(mask, if_set, otherwise, 0xCA);
    }
    static std::uint64_t bits(V mask) noexcept { return _mm256_movepi32_mask(mask); }

    // Eight three-channel pixels (24 bytes) per masked load, which reads no
    // byte past the last pixel; one permutation turns blue, green, red into
    // red, green, blue, alpha.
    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        if constexpr (Channels == 3) {
            const __m256i order =
                _mm256_setr_epi8(2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0, //
                                 14, 13, 12, 0, 17, 16, 15, 0, 20, 19, 18, 0, 23, 22, 21, 0);
            const __m256i alpha = splat(0xFF000000u);
            for (std::size_t k = 0; k < count; k += 8) {
                const auto load_bytes = static_cast<unsigned>(std::min<std::size_t>(8, count - k) * 3);
                const __m256i loaded = _mm256_maskz_loadu_epi8(_bzhi_u32(~0u, load_bytes), bytes + k * 3);
                store(words + k, _mm256_or_si256(_mm256_permutexvar_epi8(order, loaded), alpha));
            }
        } else {
            load_pixels_singly<Channels>(bytes, count, words);
        }
    }

    // Step 4 four slots at a time: their unused bytes are squeezed out, and
    // one masked store writes exactly the bytes used.
    static std::uint8_t* emit_slots(std::size_t count, const std::uint64_t* slots,
                                    const std::uint32_t* lengths, std::uint8_t* out) noexcept
    {
        // Copies each slot's length (its low byte) into all eight of its bytes.
        const __m256i length_to_bytes = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, //
                                                         0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
        const __m256i byte_in_slot = _mm256_set1_epi64x(0x0706050403020100);
        for (std::size_t k = 0; k < count; k += 4) {
            // Lanes past `count` hold values never meant to be written.
            const auto present = static_cast<__mmask8>(_bzhi_u32(0xF, static_cast<unsigned>(count - k)));
            const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + k));
            const __m256i length = _mm256_maskz_cvtepu32_epi64(
                present, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths + k)));
            const __mmask32 used =
                _mm256_cmplt_epu8_mask(byte_in_slot, _mm256_shuffle_epi8(length, length_to_bytes));
            const auto written = static_cast<unsigned>(_mm_popcnt_u32(used));
            _mm256_mask_storeu_epi8(out, _bzhi_u32(~0u, written), _mm256_maskz_compress_epi8(used, slot));
            out += written;
        }
        return out;
    }
};
static_assert(lane_type<avx512_lanes>);

} // namespace
} // namespace qoify::encoder
