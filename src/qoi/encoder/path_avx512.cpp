// The AVX-512 path: sixteen pixels per vector, three-channel pixels loaded
// sixteen at a time with a byte permutation (VBMI), and the chunks placed
// eight at a time by byte compaction (VBMI2) instead of one store each.
// Built with the AVX-512 flags; chosen only where the processor reports them.
#include "qoi/encoder/encoder_core.hpp"
#include "qoi/encoder/lanes_sse2.hpp"
#include "qoi/encoder/paths.hpp"

#include <immintrin.h>

namespace qoify::encoder {
namespace {

struct avx512_lanes {
    using V = __m512i;
    static constexpr std::size_t count = 16;
    using single = sse2_lanes; // for one pixel at a time
    static constexpr emission_kind emission = emission_kind::squeezed_slots;

    static V load(const std::uint32_t* from) noexcept { return _mm512_loadu_si512(from); }
    static void store(std::uint32_t* to, V value) noexcept { _mm512_storeu_si512(to, value); }
    static V splat(std::uint32_t value) noexcept { return _mm512_set1_epi32(static_cast<int>(value)); }
    static V and_(V a, V b) noexcept { return _mm512_and_si512(a, b); }
    static V or_(V a, V b) noexcept { return _mm512_or_si512(a, b); }
    static V andnot(V mask, V value) noexcept { return _mm512_andnot_si512(mask, value); }
    static V add32(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
    static V sub32(V a, V b) noexcept { return _mm512_sub_epi32(a, b); }
    static V add_bytes(V a, V b) noexcept { return _mm512_add_epi8(a, b); }
    static V sub_bytes(V a, V b) noexcept { return _mm512_sub_epi8(a, b); }
    template <int N>
    static V shl(V value) noexcept { return _mm512_slli_epi32(value, N); }
    template <int N>
    static V shr(V value) noexcept { return _mm512_srli_epi32(value, N); }
    static V is_zero(V value) noexcept { return _mm512_movm_epi32(_mm512_testn_epi32_mask(value, value)); }
    static V equal(V a, V b) noexcept { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    // Bitwise mask ? if_set : otherwise, in one instruction.
    static V select(V mask, V if_set, V otherwise) noexcept
    {
        return _mm512_ternarylogic_epi32(mask, if_set, otherwise, 0xCA);
    }
    static std::uint64_t bits(V mask) noexcept { return _mm512_movepi32_mask(mask); }

    static V index_position(V pixel) noexcept
    {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i weights = _mm512_set1_epi64(0x000B000700050003);
        const __m512 low = _mm512_castsi512_ps(_mm512_madd_epi16(_mm512_unpacklo_epi8(pixel, zero), weights));
        const __m512 high = _mm512_castsi512_ps(_mm512_madd_epi16(_mm512_unpackhi_epi8(pixel, zero), weights));
        const __m512i sums =
            _mm512_add_epi32(_mm512_castps_si512(_mm512_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm512_castps_si512(_mm512_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm512_and_si512(sums, splat(63));
    }

    // Sixteen three-channel pixels (48 bytes) per masked load, which reads
    // no byte past the last pixel; one permutation turns blue, green, red
    // into red, green, blue, alpha.
    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        if constexpr (Channels == 3) {
            alignas(64) static constexpr std::uint8_t order_bytes[64] = {
                2,  1,  0,  0, 5,  4,  3,  0, 8,  7,  6,  0, 11, 10, 9,  0, 14, 13, 12, 0, 17, 16, 15, 0,
                20, 19, 18, 0, 23, 22, 21, 0, 26, 25, 24, 0, 29, 28, 27, 0, 32, 31, 30, 0, 35, 34, 33, 0,
                38, 37, 36, 0, 41, 40, 39, 0, 44, 43, 42, 0, 47, 46, 45, 0};
            const __m512i order = _mm512_load_si512(order_bytes);
            const __m512i alpha = splat(0xFF000000u);
            for (std::size_t k = 0; k < count; k += 16) {
                const std::size_t group_bytes = std::min<std::size_t>(16, count - k) * 3;
                const __mmask64 present = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(group_bytes));
                const __m512i loaded = _mm512_maskz_loadu_epi8(present, bytes + k * 3);
                store(words + k, _mm512_or_si512(_mm512_permutexvar_epi8(order, loaded), alpha));
            }
        } else {
            load_pixels_one_by_one<Channels>(bytes, count, words);
        }
    }

    // Step 4 eight slots at a time: their unused bytes are squeezed out,
    // and one masked store writes exactly the bytes used.
    static std::uint8_t* emit_slots(std::size_t count, const std::uint32_t* lows, const std::uint32_t* highs,
                                    const std::uint32_t* lengths, std::uint8_t* out) noexcept
    {
        const auto widen = [](const std::uint32_t* from) {
            return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
        };
        // Copies each slot's length (its low byte) into all eight of its bytes.
        const __m512i length_to_bytes = _mm512_set4_epi32(0x08080808, 0x08080808, 0x00000000, 0x00000000);
        const __m512i byte_in_slot = _mm512_set1_epi64(0x0706050403020100);
        for (std::size_t k = 0; k < count; k += 8) {
            // Lanes past `count` hold values never meant to be written.
            const auto present = static_cast<__mmask8>(_bzhi_u32(0xFF, static_cast<unsigned>(count - k)));
            const __m512i slot = _mm512_or_si512(widen(lows + k), _mm512_slli_epi64(widen(highs + k), 32));
            const __m512i length = _mm512_maskz_mov_epi64(present, widen(lengths + k));
            const __mmask64 used = _mm512_cmplt_epu8_mask(byte_in_slot, _mm512_shuffle_epi8(length, length_to_bytes));
            const auto written = static_cast<unsigned>(_mm_popcnt_u64(used));
            _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, written), _mm512_maskz_compress_epi8(used, slot));
            out += written;
        }
        return out;
    }
};

} // namespace

std::size_t encode_avx512(qoi_encoder::state& state, int channels, const std::uint8_t* pixels,
                          std::size_t pixel_count, std::uint8_t* out)
{
    return encode_pixels<avx512_lanes>(state, channels, pixels, pixel_count, out);
}

} // namespace qoify::encoder
