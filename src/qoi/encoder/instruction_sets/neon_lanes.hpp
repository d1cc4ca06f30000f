// The NEON lane type: four pixels per 128-bit vector, like SSE2's. NEON is
// part of every 64-bit ARM processor.
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/lanes.hpp"

#include <arm_neon.h>

#include <bit>

namespace qoify::encoder {
namespace {

struct neon_lanes {
    using V = uint32x4_t;
    static constexpr std::size_t count = 4;
    static constexpr emission_kind emission = emission_kind::stored_slots;

    static V load(const std::uint32_t* from) noexcept { return vld1q_u32(from); }
    static void store(std::uint32_t* to, V value) noexcept { vst1q_u32(to, value); }
    static V splat(std::uint32_t value) noexcept { return vdupq_n_u32(value); }
    static V and_(V a, V b) noexcept { return vandq_u32(a, b); }
    static V or_(V a, V b) noexcept { return vorrq_u32(a, b); }
    static V andnot(V mask, V value) noexcept { return vbicq_u32(value, mask); }
    static V add32(V a, V b) noexcept { return vaddq_u32(a, b); }
    static V sub32(V a, V b) noexcept { return vsubq_u32(a, b); }
    static V add_bytes(V a, V b) noexcept
    {
        return vreinterpretq_u32_u8(vaddq_u8(vreinterpretq_u8_u32(a), vreinterpretq_u8_u32(b)));
    }
    static V sub_bytes(V a, V b) noexcept
    {
        return vreinterpretq_u32_u8(vsubq_u8(vreinterpretq_u8_u32(a), vreinterpretq_u8_u32(b)));
    }
    template <int N>
    static V shl(V value) noexcept
    {
        return vshlq_n_u32(value, N);
    }
    template <int N>
    static V shr(V value) noexcept
    {
        return vshrq_n_u32(value, N);
    }
    static V is_zero(V value) noexcept { return vceqzq_u32(value); }
    static V equal(V a, V b) noexcept { return vceqq_u32(a, b); }
    static V select(V mask, V if_set, V otherwise) noexcept { return vbslq_u32(mask, if_set, otherwise); }
    // Stores lanes 0 to 3 of `lows` and `highs` as four 64-bit pairs.
    static void store_pairs(std::uint64_t* to, V lows, V highs) noexcept
    {
        const bool little = std::endian::native == std::endian::little;
        const V first = little ? vzip1q_u32(lows, highs) : vzip1q_u32(highs, lows);
        const V second = little ? vzip2q_u32(lows, highs) : vzip2q_u32(highs, lows);
        vst1q_u64(to, vreinterpretq_u64_u32(first));
        vst1q_u64(to + 2, vreinterpretq_u64_u32(second));
    }
    static std::uint64_t bits(V mask) noexcept
    {
        constexpr std::uint32_t lane_bits[4] = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(mask, vld1q_u32(lane_bits)));
    }

    // The sparse mode's window: 32 bytes, in two halves, compared with the
    // 32 one pixel before; each equal byte keeps its bit of a byte (1 to
    // 128), and pairwise additions gather each eight bytes' bits into
    // bytes 0 to 3, read back in memory order on either byte order.
    // No ARM processor was at hand to time the modes' adaptations, which
    // cost NEON 25% to 60% more instructions under qemu (lanes.hpp).
    static constexpr bool fixed_modes = true;
    static constexpr std::size_t change_window = 32;
    template <int Channels>
    static std::uint64_t pixel_changes(const std::uint8_t* bytes) noexcept
    {
        constexpr std::uint8_t byte_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t bits = vld1q_u8(byte_bits);
        const auto unchanged = [&](std::size_t half) {
            return vandq_u8(vceqq_u8(vld1q_u8(bytes + half), vld1q_u8(bytes + half - Channels)), bits);
        };
        uint8x16_t gathered = vpaddq_u8(unchanged(0), unchanged(16));
        gathered = vpaddq_u8(gathered, gathered);
        gathered = vpaddq_u8(gathered, gathered);
        std::uint8_t unchanged_bits[16];
        vst1q_u8(unchanged_bits, gathered);
        return changed_pixel_starts<Channels, change_window>(~load_le32(unchanged_bits));
    }

    // Byte products modulo 256 keep the sum modulo 64; two pairwise
    // widening additions sum each lane's four bytes.
    static V index_position(V pixel) noexcept
    {
        constexpr std::uint8_t weight_bytes[16] = {3, 5, 7, 11, 3, 5, 7, 11, 3, 5, 7, 11, 3, 5, 7, 11};
        const uint8x16_t products = vmulq_u8(vreinterpretq_u8_u32(pixel), vld1q_u8(weight_bytes));
        return vandq_u32(vpaddlq_u16(vpaddlq_u8(products)), vdupq_n_u32(63));
    }

    // Sixteen three-channel pixels (48 bytes) per structured load, which
    // splits blue, green and red; a structured store interleaves them back
    // as red, green, blue and alpha (words in little-endian order).
    template <int Channels>
    static void load_pixels(const std::uint8_t* bytes, std::size_t count, std::uint32_t* words) noexcept
    {
        std::size_t k = 0;
        if constexpr (Channels == 3 && std::endian::native == std::endian::little) {
            for (; k + 16 <= count; k += 16) {
                const uint8x16x3_t bgr = vld3q_u8(bytes + k * 3);
                const uint8x16x4_t rgba = {{bgr.val[2], bgr.val[1], bgr.val[0], vdupq_n_u8(0xFF)}};
                vst4q_u8(reinterpret_cast<std::uint8_t*>(words + k), rgba);
            }
        }
        load_pixels_singly<Channels>(bytes + k * Channels, count - k, words + k);
    }
};
static_assert(lane_type<neon_lanes>);

} // namespace
} // namespace qoify::encoder
