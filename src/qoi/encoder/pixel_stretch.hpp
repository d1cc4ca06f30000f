// The stretch pipeline: pixels go a stretch at a time through four steps,
// only one of which is sequential:
//   1. load: pixels become words; the pixels that repeat the one before are
//      marked, and a stretch ends before a long run;
//   2. candidates: every pixel's index position, the chunk it takes on an
//      index miss, and the short run it closes (lanes in parallel);
//   3. index: in order, whether each pixel hits the index, then storing it;
//      a pixel hits exactly when the last earlier pixel at its position
//      equals it, so this is all that must go one pixel at a time;
//   4. emission: each pixel's run byte and chunk, placed at the running sum
//      of the lengths before it.
// Written once over a lane type.
#pragma once

#include "qoi/encoder/chunk_rule.hpp"
#include "qoi/encoder/lane_type.hpp"
#include "qoi/encoder/lanes_scalar.hpp"
#include "qoi/encoder/pixel_words.hpp"
#include "qoi/encoder/run_skipping.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace qoify::encoder {
namespace {

// The pixels of one stretch and what the four steps make of them, in
// arrays of lanes. Lanes past the loaded count compute values that are
// never used.
constexpr std::size_t stretch_pixels_max = 64; // one bit each in a 64-bit mask
constexpr std::size_t long_run_min = 4;        // a run this long ends a stretch
constexpr std::size_t lookback = 4;            // lanes before pixel 0: the previous pixel and no repeats
constexpr std::size_t load_step_pixels = 16;   // a multiple of every lane count

template <lane_type L, int Channels>
class pixel_stretch {
public:
    using V = typename L::V;
    static constexpr emission_kind emission = L::emission;
    // The fused emission reads chunks as (word, length) pairs built in
    // lanes, one load each; one lane at a time, pairing costs more than it saves.
    static constexpr bool paired_chunks = emission == emission_kind::fused && L::count > 1;
    static_assert(stretch_pixels_max % load_step_pixels == 0 && load_step_pixels % L::count == 0);

    // Step 1. Loads pixels from `bytes` until `available` are read, the
    // stretch is full, or a long run starts. `previous` is the pixel before
    // the first and `open_run` the run still open before it. Returns the
    // count loaded: 0 if the first pixel repeats `previous`.
    QOIFY_STEP std::size_t load(const std::uint8_t* bytes, std::size_t available, std::uint32_t previous,
                                std::uint32_t open_run) noexcept
    {
        const std::size_t limit = std::min(available, stretch_pixels_max);
        pixels_[lookback - 1] = previous;
        open_run_ = open_run;
        // A load step at a time, so that a stretch cut short by a long run
        // costs little more than its own pixels.
        std::uint64_t repeats = 0;
        for (std::size_t loaded = 0; loaded < limit;) {
            const std::size_t step = std::min(load_step_pixels, limit - loaded);
            L::template load_pixels<Channels>(bytes + loaded * Channels, step, &pixels_[lookback + loaded]);
            if (loaded == 0 && pixels_[lookback] == previous) {
                return 0;
            }
            for (std::size_t k = loaded; k < loaded + step; k += L::count) {
                const V repeat = L::equal(L::load(&pixels_[lookback + k]), L::load(&pixels_[lookback + k - 1]));
                L::store(&repeats_[lookback + k], repeat);
                repeats |= L::bits(repeat) << k;
            }
            loaded += step;
            repeats &= loaded == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << loaded) - 1;
            // Bit k set: pixels k - 3 to k all repeat. The stretch then ends
            // with the pixel the run repeats, so no run is left open.
            const std::uint64_t long_runs = repeats & repeats << 1 & repeats << 2 & repeats << 3;
            if (long_runs != 0) {
                const std::size_t count = static_cast<std::size_t>(std::countr_zero(long_runs)) + 1 - long_run_min;
                trailing_run_ = 0;
                any_repeat_ = (repeats & ((std::uint64_t{1} << count) - 1)) != 0;
                return count;
            }
        }
        trailing_run_ = static_cast<std::uint32_t>(std::countl_one(repeats << (64 - limit)));
        any_repeat_ = repeats != 0;
        return limit;
    }

    // The run still open after the loaded pixels.
    [[nodiscard]] std::uint32_t trailing_run() const noexcept { return trailing_run_; }
    [[nodiscard]] std::uint32_t last(std::size_t count) const noexcept { return pixels_[lookback + count - 1]; }

    // Steps 2 to 4 for the `count` loaded pixels.
    std::uint8_t* encode(std::size_t count, std::uint32_t* index, std::uint8_t* out) noexcept
    {
        prepare_candidates(count);
        // Pixel 0 never repeats the one before; it closes the open run.
        if (open_run_ != 0) {
            *out++ = static_cast<std::uint8_t>(op_run | (open_run_ - 1));
        }
        if constexpr (emission == emission_kind::fused) {
            return any_repeat_ ? find_hits_and_emit<true>(count, index, out)
                               : find_hits_and_emit<false>(count, index, out);
        } else {
            find_hits(count, index);
            if (any_repeat_) {
                prepare_slots<true>(count);
            } else {
                prepare_slots<false>(count);
            }
            if constexpr (emission == emission_kind::squeezed_slots) {
                return L::emit_slots(count, slots_.data(), slot_lengths_.data(), out);
            } else {
                return store_slots(count, out);
            }
        }
    }

private:
    // Step 2 for the `count` loaded pixels. Stretches without a repeat (all
    // of noise's) skip the run arithmetic.
    QOIFY_STEP void prepare_candidates(std::size_t count) noexcept
    {
        if (any_repeat_) {
            for (std::size_t k = 0; k < count; k += L::count) {
                prepare_candidates_from<true>(k);
            }
        } else {
            for (std::size_t k = 0; k < count; k += L::count) {
                prepare_candidates_from<false>(k);
            }
        }
    }

    template <bool AnyRepeat>
    void prepare_candidates_from(std::size_t k) noexcept
    {
        const V pixel = L::load(&pixels_[lookback + k]);
        const chunk_choice<L> chunk = choose_chunk<L, Channels>(pixel, L::load(&pixels_[lookback + k - 1]));
        const V position = L::index_position(pixel);
        V miss_length = chunk.length;
        V hit_length = L::splat(1);
        V run_byte = L::splat(0);
        V run_length = L::splat(0);
        if constexpr (AnyRepeat) {
            // A repeat writes no chunk of its own.
            const V repeat = L::load(&repeats_[lookback + k]);
            miss_length = L::andnot(repeat, miss_length);
            hit_length = L::andnot(repeat, hit_length);
            // The run a new pixel closes: the repeats just before it, at most
            // three inside a stretch (masks are -1, so their sum is minus the count).
            const V one_back = L::load(&repeats_[lookback + k - 1]);
            const V two_back = L::and_(one_back, L::load(&repeats_[lookback + k - 2]));
            const V three_back = L::and_(two_back, L::load(&repeats_[lookback + k - 3]));
            const V run = L::andnot(repeat, L::sub32(L::splat(0), L::add32(L::add32(one_back, two_back), three_back)));
            run_byte = L::or_(L::splat(op_run), L::sub32(run, L::splat(1)));
            run_length = L::andnot(L::is_zero(run), L::splat(1));
        }
        if constexpr (paired_chunks) {
            // Each pair is read with one load; a hit's is also its index position.
            L::store_pairs(&hit_chunks_[k], position, hit_length);
            L::store_pairs(&miss_chunks_[k], chunk.word, miss_length);
            if constexpr (AnyRepeat) {
                L::store_pairs(&run_chunks_[k], run_byte, run_length);
            }
        } else {
            L::store(&positions_[k], position);
            L::store(&miss_words_[k], chunk.word);
            L::store(&miss_lengths_[k], miss_length);
            if constexpr (AnyRepeat) { // without repeats: hits are one byte, and no run is closed
                L::store(&hit_lengths_[k], hit_length);
                L::store(&run_bytes_[k], run_byte);
                L::store(&run_lengths_[k], run_length);
            }
        }
    }

    // Step 4's input, for the slot emissions: each pixel's bytes as one
    // 8-byte slot, first byte lowest: the run byte it closes, if any, then
    // its chunk (the index position on a hit), then RGBA's fifth byte, alpha.
    template <bool AnyRepeat>
    QOIFY_STEP void prepare_slots(std::size_t count) noexcept
    {
        for (std::size_t k = 0; k < count; k += L::count) {
            prepare_slots_from<AnyRepeat>(k);
        }
    }

    template <bool AnyRepeat>
    void prepare_slots_from(std::size_t k) noexcept
    {
        const V hit = L::is_zero(L::load(&index_misses_[k]));
        const V chunk = L::select(hit, L::load(&positions_[k]), L::load(&miss_words_[k]));
        const V alpha = Channels == 4 ? L::template shr<24>(L::load(&pixels_[lookback + k])) : L::splat(0);
        const V hit_length = AnyRepeat ? L::load(&hit_lengths_[k]) : L::splat(1);
        const V chunk_length = L::select(hit, hit_length, L::load(&miss_lengths_[k]));
        if constexpr (!AnyRepeat) {
            L::store_pairs(&slots_[k], chunk, alpha);
            L::store(&slot_lengths_[k], chunk_length);
            return;
        }
        const V run_length = L::load(&run_lengths_[k]);
        const V has_run = L::sub32(L::splat(0), run_length);
        const V run_byte = L::and_(L::load(&run_bytes_[k]), L::splat(0xFF));
        // Each slot's low and high four bytes, paired into 64-bit slots.
        L::store_pairs(&slots_[k], L::select(has_run, L::or_(run_byte, L::template shl<8>(chunk)), chunk),
                       L::select(has_run, L::or_(L::template shr<24>(chunk), L::template shl<8>(alpha)), alpha));
        L::store(&slot_lengths_[k], L::add32(run_length, chunk_length));
    }

    // Step 3: whether each pixel hits the index, in order, storing it.
    QOIFY_STEP void find_hits(std::size_t count, std::uint32_t* index) noexcept
    {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t pixel = pixels_[lookback + k];
            const std::uint32_t position = positions_[k];
            index_misses_[k] = index[position] ^ pixel; // 0 on a hit
            // A repeated pixel repeats one stored just before: storing it
            // again changes nothing.
            index[position] = pixel;
        }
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

    // Steps 3 and 4 in one pass, where lanes are too few for slots to pay:
    // each pixel's run byte and chunk are stored whole where the lengths
    // before it end, and the next pixel overwrites the unused bytes. In a
    // stretch without repeats no pixel closes a run (pixel 0's open run is
    // written before), and the run bytes are skipped.
    template <bool AnyRepeat>
    QOIFY_STEP std::uint8_t* find_hits_and_emit(std::size_t count, std::uint32_t* index, std::uint8_t* out) noexcept
    {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t position = paired_chunks ? static_cast<std::uint32_t>(hit_chunks_[k]) : positions_[k];
            const std::uint32_t pixel = pixels_[lookback + k];
            const bool hit = index[position] == pixel;
            index[position] = pixel; // see find_hits
            if constexpr (AnyRepeat && paired_chunks) {
                const std::uint64_t run = run_chunks_[k];
                out[0] = static_cast<std::uint8_t>(run);
                out += run >> 32;
            } else if constexpr (AnyRepeat) {
                out[0] = static_cast<std::uint8_t>(run_bytes_[k]);
                out += run_lengths_[k];
            }
            const chunk_choice<scalar_lanes> chunk = picked_chunk<AnyRepeat>(k, hit);
            out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
        }
        return out;
    }

    // Pixel k's chunk on a hit or a miss, picked with masks, not a branch:
    // hits in photographs follow no pattern a branch could learn.
    template <bool AnyRepeat>
    chunk_choice<scalar_lanes> picked_chunk(std::size_t k, bool hit) const noexcept
    {
        if constexpr (paired_chunks) {
            const std::uint64_t miss = miss_chunks_[k];
            const std::uint64_t chunk = miss ^ ((miss ^ hit_chunks_[k]) & (0 - std::uint64_t{hit}));
            return {static_cast<std::uint32_t>(chunk), static_cast<std::uint32_t>(chunk >> 32)};
        } else {
            const std::uint32_t mask = 0u - std::uint32_t{hit};
            const std::uint32_t hit_length = AnyRepeat ? hit_lengths_[k] : 1; // a repeat writes nothing
            return {(positions_[k] & mask) | (miss_words_[k] & ~mask),
                    (hit_length & mask) | (miss_lengths_[k] & ~mask)};
        }
    }

    using lanes = std::array<std::uint32_t, stretch_pixels_max>;
    using lanes_with_lookback = std::array<std::uint32_t, lookback + stretch_pixels_max>;
    using pairs = std::array<std::uint64_t, stretch_pixels_max>;
    alignas(64) lanes_with_lookback pixels_{}; // [lookback - 1] is the pixel before the stretch
    alignas(64) lanes_with_lookback repeats_{}; // all-ones where a pixel repeats the one before
    alignas(64) lanes miss_words_{};
    alignas(64) lanes miss_lengths_{};
    alignas(64) lanes hit_lengths_{};
    alignas(64) lanes positions_{};
    alignas(64) lanes run_bytes_{};
    alignas(64) lanes run_lengths_{};
    alignas(64) lanes index_misses_{}; // 0 where a pixel hits the index
    alignas(64) pairs slots_{};
    alignas(64) lanes slot_lengths_{};
    // For the fused emission: (word, length) pairs, word in the low half.
    alignas(64) pairs hit_chunks_{}; // the index position
    alignas(64) pairs miss_chunks_{};
    alignas(64) pairs run_chunks_{}; // the run byte a pixel writes before its chunk
    std::uint32_t open_run_ = 0;
    std::uint32_t trailing_run_ = 0;
    bool any_repeat_ = false; // among the loaded pixels
};

} // namespace
} // namespace qoify::encoder
