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
// Step 2's results are kept as the emission reads them
// (stretch_candidates.hpp: lanes or pairs); steps 3 and 4 take the form the
// lane type asks for: fused in one pass here, or through slots
// (stretch_emission.hpp). Written once over a lane type.
#pragma once

#include "qoi/encoder/generic/chunk_rule.hpp"
#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/generic/portable_lanes.hpp"
#include "qoi/encoder/generic/step.hpp"
#include "qoi/encoder/generic/stretch_candidates.hpp"
#include "qoi/encoder/generic/stretch_emission.hpp"
#include "qoi/encoder/generic/stretch_limits.hpp"
#include "qoi/encoder/lanes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qoify::encoder {
namespace {

// The pixels of one stretch and what the four steps make of them, in
// arrays of lanes. Lanes past the loaded count compute values that are
// never used.
template <lane_type L, int Channels>
class pixel_stretch {
public:
    using V = typename L::V;
    static constexpr bool fused = L::emission == emission_kind::fused;
    // The fused emission reads chunks as (word, length) pairs built in
    // lanes, one load each; one lane at a time, pairing costs more than it saves.
    using candidates = std::conditional_t<fused && L::count != 1, paired_candidates, lane_candidates>;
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
                const V repeat =
                    L::equal(L::load(&pixels_[lookback + k]), L::load(&pixels_[lookback + k - 1]));
                L::store(&repeats_[lookback + k], repeat);
                repeats |= L::bits(repeat) << k;
            }
            loaded += step;
            repeats &= loaded == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << loaded) - 1;
            // Bit k set: pixels k - 3 to k all repeat. The stretch then ends
            // with the pixel the run repeats, so no run is left open.
            const std::uint64_t long_runs = repeats & repeats << 1 & repeats << 2 & repeats << 3;
            if (long_runs != 0) {
                const std::size_t count =
                    static_cast<std::size_t>(std::countr_zero(long_runs)) + 1 - long_run_min;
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
    [[nodiscard]] std::uint32_t last(std::size_t count) const noexcept
    {
        return pixels_[lookback + count - 1];
    }

    // Steps 2 to 4 for the `count` loaded pixels.
    std::uint8_t* encode(std::size_t count, std::uint32_t* index, std::uint8_t* out) noexcept
    {
        prepare_candidates(count);
        // Pixel 0 never repeats the one before; it closes the open run.
        if (open_run_ != 0) {
            *out++ = static_cast<std::uint8_t>(op_run | (open_run_ - 1));
        }
        if constexpr (fused) {
            return any_repeat_ ? find_hits_and_emit<true>(count, index, out)
                               : find_hits_and_emit<false>(count, index, out);
        } else {
            return slots_.emit(candidates_, &pixels_[lookback], any_repeat_, count, index, out);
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
        candidate_lanes<L> lanes{.position = L::index_position(pixel),
                                 .miss_word = chunk.word,
                                 .miss_length = chunk.length,
                                 .hit_length = L::splat(1),
                                 .run_byte = L::splat(0),
                                 .run_length = L::splat(0)};
        if constexpr (AnyRepeat) {
            // A repeat writes no chunk of its own.
            const V repeat = L::load(&repeats_[lookback + k]);
            lanes.miss_length = L::andnot(repeat, lanes.miss_length);
            lanes.hit_length = L::andnot(repeat, lanes.hit_length);
            // The run a new pixel closes: the repeats just before it, at most
            // three inside a stretch (masks are -1, so their sum is minus the count).
            const V one_back = L::load(&repeats_[lookback + k - 1]);
            const V two_back = L::and_(one_back, L::load(&repeats_[lookback + k - 2]));
            const V three_back = L::and_(two_back, L::load(&repeats_[lookback + k - 3]));
            const V run =
                L::andnot(repeat, L::sub32(L::splat(0), L::add32(L::add32(one_back, two_back), three_back)));
            lanes.run_byte = L::or_(L::splat(op_run), L::sub32(run, L::splat(1)));
            lanes.run_length = L::andnot(L::is_zero(run), L::splat(1));
        }
        candidates_.template store<L, AnyRepeat>(k, lanes);
    }

    // Steps 3 and 4 in one pass, where lanes are too few for slots to pay:
    // each pixel's run byte and chunk are stored whole where the lengths
    // before it end, and the next pixel overwrites the unused bytes. In a
    // stretch without repeats no pixel closes a run (pixel 0's open run is
    // written before), and the run bytes are skipped.
    template <bool AnyRepeat>
    QOIFY_STEP std::uint8_t* find_hits_and_emit(std::size_t count, std::uint32_t* index,
                                                std::uint8_t* out) noexcept
    {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t position = candidates_.position(k);
            const std::uint32_t pixel = pixels_[lookback + k];
            const bool hit = index[position] == pixel;
            // A repeated pixel repeats one stored just before: storing it
            // again changes nothing.
            index[position] = pixel;
            if constexpr (AnyRepeat) {
                out = candidates_.write_run(out, k);
            }
            const chunk_choice<portable_lanes> chunk = candidates_.template picked<AnyRepeat>(k, hit);
            out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
        }
        return out;
    }

    using lanes_with_lookback = std::array<std::uint32_t, lookback + stretch_pixels_max>;
    alignas(64) lanes_with_lookback pixels_{};  // [lookback - 1] is the pixel before the stretch
    alignas(64) lanes_with_lookback repeats_{}; // all-ones where a pixel repeats the one before
    candidates candidates_;
    // Only the slot emissions keep state of their own.
    struct no_slots {};
    [[no_unique_address]] std::conditional_t<fused, no_slots, slot_emission<L, Channels>> slots_;
    std::uint32_t open_run_ = 0;
    std::uint32_t trailing_run_ = 0;
    bool any_repeat_ = false; // among the loaded pixels
};

} // namespace
} // namespace qoify::encoder
