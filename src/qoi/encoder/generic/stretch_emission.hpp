// Steps 3 and 4 of a stretch (stretch.hpp) through slots, for the lane
// types that ask for them (lanes.hpp, emission_kind): whether each pixel
// hits the index, in order; then each pixel's bytes built in lanes as one
// 8-byte slot; then the slots stored one by one where the lengths before
// them end. (The fused form, both steps in one pass, is the stretch's own:
// find_hits_and_emit.)
// Written once over a lane type.
#pragma once

#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/generic/step.hpp"
#include "qoi/encoder/generic/stretch_candidates.hpp"
#include "qoi/encoder/generic/stretch_limits.hpp"
#include "qoi/encoder/lanes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {
namespace {

// Steps 3 and 4 through 8-byte slots, one a pixel, first byte lowest: the
// run byte it closes, if any, then its chunk (the index position on a hit),
// then RGBA's fifth byte, alpha.
template <lane_type L, int Channels>
class slot_emission {
public:
    using V = typename L::V;

    // `pixels` are the stretch's, from its first.
    std::uint8_t* emit(const lane_candidates& candidates, const std::uint32_t* pixels, bool any_repeat,
                       std::size_t count, std::uint32_t* index, std::uint8_t* out) noexcept
    {
        find_hits(candidates, pixels, count, index);
        if (any_repeat) {
            prepare_slots<true>(candidates, pixels, count);
        } else {
            prepare_slots<false>(candidates, pixels, count);
        }
        return store_slots(count, out);
    }

private:
    // Step 3: whether each pixel hits the index, in order, storing it.
    QOIFY_STEP void find_hits(const lane_candidates& candidates, const std::uint32_t* pixels,
                              std::size_t count, std::uint32_t* index) noexcept
    {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t pixel = pixels[k];
            const std::uint32_t position = candidates.positions[k];
            index_misses_[k] = index[position] ^ pixel; // 0 on a hit
            // A repeated pixel repeats one stored just before: storing it
            // again changes nothing.
            index[position] = pixel;
        }
    }

    template <bool AnyRepeat>
    QOIFY_STEP void prepare_slots(const lane_candidates& candidates, const std::uint32_t* pixels,
                                  std::size_t count) noexcept
    {
        for (std::size_t k = 0; k < count; k += L::count) {
            prepare_slots_from<AnyRepeat>(candidates, pixels, k);
        }
    }

    template <bool AnyRepeat>
    void prepare_slots_from(const lane_candidates& candidates, const std::uint32_t* pixels,
                            std::size_t k) noexcept
    {
        const V hit = L::is_zero(L::load(&index_misses_[k]));
        const V chunk = L::select(hit, L::load(&candidates.positions[k]), L::load(&candidates.miss_words[k]));
        const V alpha = Channels == 4 ? L::template shr<24>(L::load(&pixels[k])) : L::splat(0);
        const V hit_length = AnyRepeat ? L::load(&candidates.hit_lengths[k]) : L::splat(1);
        const V chunk_length = L::select(hit, hit_length, L::load(&candidates.miss_lengths[k]));
        if constexpr (!AnyRepeat) {
            L::store_pairs(&slots_[k], chunk, alpha);
            L::store(&slot_lengths_[k], chunk_length);
            return;
        }
        const V run_length = L::load(&candidates.run_lengths[k]);
        const V has_run = L::sub32(L::splat(0), run_length);
        const V run_byte = L::and_(L::load(&candidates.run_bytes[k]), L::splat(0xFF));
        // Each slot's low and high four bytes, paired into 64-bit slots.
        L::store_pairs(
            &slots_[k], L::select(has_run, L::or_(run_byte, L::template shl<8>(chunk)), chunk),
            L::select(has_run, L::or_(L::template shr<24>(chunk), L::template shl<8>(alpha)), alpha));
        L::store(&slot_lengths_[k], L::add32(run_length, chunk_length));
    }

    // Step 4 from slots: each stored whole where the lengths before it end;
    // the next overwrites its unused bytes (encode_bound's store slack
    // leaves room for the last).
    QOIFY_STEP std::uint8_t* store_slots(std::size_t count, std::uint8_t* out) noexcept
    {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < count; ++k) {
            store_le64(out, slots_[k]);
            out += slot_lengths_[k];
        }
        return out;
    }

    alignas(
        64) std::array<std::uint32_t, stretch_pixels_max> index_misses_{}; // 0 where a pixel hits the index
    alignas(64) std::array<std::uint64_t, stretch_pixels_max> slots_{};
    alignas(64) std::array<std::uint32_t, stretch_pixels_max> slot_lengths_{};
};

} // namespace
} // namespace qoify::encoder
