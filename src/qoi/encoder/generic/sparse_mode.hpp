// The sparse mode: for content where most pixels repeat the one before
// (gradients, screenshots, text: runs with a few new pixels between them).
// Only the new pixels go one at a time through the index; how runs are
// found depends on the lane type. With a window (lanes.hpp: the vector
// paths compare 32 bytes with the 32 one pixel before), a run costs a
// compare a window and the new pixels come from the window's bits. Without
// one (the portable implementation), each pixel is compared with the one before and
// a repeat starts a probe of the run (run_skipping.hpp). Written once over
// a lane type.
#pragma once

#include "qoi/encoder/generic/chunk_rule.hpp"
#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/generic/portable_lanes.hpp"
#include "qoi/encoder/generic/run_skipping.hpp"
#include "qoi/encoder/generic/step.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/lanes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {
namespace {

// Tells which way to pick chunks (chunk_picking, implementation.hpp) from
// the new pixels' chunk kinds (index, DIFF, LUMA, colour). Branches cost
// fewer instructions where nearly one kind takes them all (gradients,
// generated screenshots); where none does (real images), which comes next
// follows no pattern a predictor learns, and a mispredicted branch costs
// more than building every chunk. (Counting kind changes instead cost two
// instructions a pixel more on screenshots.)
class chunk_kind_tally {
public:
    enum kind { index_kind, diff_kind, luma_kind, colour_kind };
    void note(kind k) noexcept { ++counts_[k]; }
    // From a chunk's tag byte, whose top two bits tell the kind.
    void note_tag(std::uint32_t chunk_word) noexcept { ++counts_[(chunk_word & 0xFF) >> 6]; }

    // The picking for the next pixels: masks once more than one new pixel
    // in `others_per_mask_pick` takes another kind than the commonest; too
    // few new pixels to tell keep the current one.
    [[nodiscard]] chunk_picking next(chunk_picking current) const noexcept
    {
        constexpr std::size_t enough_to_tell = 16;
        constexpr std::size_t others_per_mask_pick = 8;
        const std::size_t new_pixels = this->new_pixels();
        if (new_pixels < enough_to_tell) {
            return current;
        }
        const std::size_t others =
            new_pixels - std::max(std::max(counts_[0], counts_[1]), std::max(counts_[2], counts_[3]));
        return others * others_per_mask_pick > new_pixels ? chunk_picking::masks : chunk_picking::branches;
    }

    [[nodiscard]] std::size_t new_pixels() const noexcept
    {
        return counts_[0] + counts_[1] + counts_[2] + counts_[3];
    }

private:
    std::array<std::size_t, 4> counts_{};
};

// Writes `pixel`, which differs from `previous`: the open run it closes,
// then its index hit or, on a miss, its chunk.
template <lane_type L, int Channels, chunk_picking Picking>
inline std::uint8_t* write_new_pixel(std::uint8_t* out, std::uint32_t pixel, std::uint32_t* index,
                                     std::uint32_t& previous, std::uint32_t& run,
                                     chunk_kind_tally& tally) noexcept
{
    // Without a branch: whether a run is open follows no pattern. With
    // none, the byte stored is overwritten by the chunk.
    *out = static_cast<std::uint8_t>(op_run | (run - 1));
    out += run != 0;
    run = 0;
    const std::uint32_t position = index_position(pixel);
    chunk_choice<portable_lanes> chunk{position, 1}; // an index chunk's word is its position (op_index is 0)
    if constexpr (Picking == chunk_picking::masks) {
        const std::uint32_t hit_mask = 0u - std::uint32_t{index[position] == pixel};
        index[position] = pixel;
        chunk_choice<portable_lanes> miss;
        if constexpr (uses_word_chunk_rule<L>) {
            miss = choose_chunk_of_word<portable_lanes, Channels>(pixel, previous);
        } else {
            miss = choose_chunk<portable_lanes, Channels>(pixel, previous);
        }
        chunk = {(chunk.word & hit_mask) | (miss.word & ~hit_mask),
                 (chunk.length & hit_mask) | (miss.length & ~hit_mask)};
        tally.note_tag(chunk.word);
    } else {
        // The index, then DIFF, LUMA and a colour chunk, building only the
        // one chosen.
        chunk_kind_tally::kind kind = chunk_kind_tally::index_kind;
        if (index[position] == pixel) {
            *out++ = static_cast<std::uint8_t>(op_index | position);
        } else {
            index[position] = pixel;
            const chunk_terms<portable_lanes> terms(pixel, previous);
            if (terms.diff_misfit() == 0) {
                chunk = {terms.diff_word(), 1};
                kind = chunk_kind_tally::diff_kind;
            } else if (terms.luma_misfit() == 0) {
                chunk = {terms.luma_word(), 2};
                kind = chunk_kind_tally::luma_kind;
            } else {
                chunk = terms.template colour_chunk<Channels>(pixel);
                kind = chunk_kind_tally::colour_kind;
            }
            out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
        }
        if constexpr (!keeps_modes_fixed<L>) {
            tally.note(kind);
        }
        previous = pixel;
        return out;
    }
    out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
    previous = pixel;
    return out;
}

// The sparse mode without a window: each pixel is compared with the one
// before, and a repeat starts a probe of the run. (A window of 64-bit words
// made the portable implementation 1.2 times slower on gradients.)
template <lane_type L, int Channels, chunk_picking Picking>
std::uint8_t* encode_sparse_by_pixel(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                     std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                     chunk_kind_tally& tally, std::uint8_t* out) noexcept
{
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t pixel = load_pixel_exact<Channels>(pixels + i * Channels);
        if (pixel == previous) {
            const std::size_t end = end_of_run<Channels>(pixels, i + 1, to);
            out = extend_run(out, run, end - i);
            i = end - 1;
            continue;
        }
        out = write_new_pixel<L, Channels, Picking>(out, pixel, index, previous, run, tally);
    }
    return out;
}

// The sparse mode with a window: the new pixels are the window's set bits;
// the pixels between them only lengthen the run.
template <lane_type L, int Channels, chunk_picking Picking>
std::uint8_t* encode_sparse_by_window(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                      std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                      chunk_kind_tally& tally, std::uint8_t* out) noexcept
{
    constexpr std::size_t window_pixels = L::change_window / Channels;
    std::size_t run_start = from; // the first pixel not yet written or counted into `run`
    const auto write_new = [&](std::size_t i, std::uint32_t pixel) {
        out = extend_run(out, run, i - run_start);
        run_start = i + 1;
        out = write_new_pixel<L, Channels, Picking>(out, pixel, index, previous, run, tally);
    };
    std::size_t i = from;
    for (; i * Channels + L::change_window <= to * Channels; i += window_pixels) {
        const std::uint8_t* const window = pixels + i * Channels;
        for (std::uint64_t changes = L::template pixel_changes<Channels>(window); changes != 0;
             changes &= changes - 1) {
            const auto byte = static_cast<std::size_t>(std::countr_zero(changes));
            // A whole window lies ahead: the pixel may be read with one load.
            write_new(i + byte / Channels, load_pixel_ahead<Channels>(window + byte));
        }
    }
    // The last pixels, too few for a window.
    for (; i < to; ++i) {
        const std::uint32_t pixel = load_pixel_exact<Channels>(pixels + i * Channels);
        if (pixel != previous) {
            write_new(i, pixel);
        }
    }
    return extend_run(out, run, to - run_start);
}

// Encodes pixels [from, to) in the sparse mode; `from` is at least 1.
// `tally` counts the new pixels' chunk kinds. The previous pixel and the
// run are worked on as local copies, which stores through `out` cannot
// alias.
template <lane_type L, int Channels, chunk_picking Picking>
QOIFY_STEP std::uint8_t* encode_sparse(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                       std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                       chunk_kind_tally& tally, std::uint8_t* out) noexcept
{
    std::uint32_t local_previous = previous;
    std::uint32_t local_run = run;
    chunk_kind_tally local_tally = tally;
    if constexpr (has_change_window<L, Channels>) {
        out = encode_sparse_by_window<L, Channels, Picking>(pixels, from, to, index, local_previous,
                                                            local_run, local_tally, out);
    } else {
        out = encode_sparse_by_pixel<L, Channels, Picking>(pixels, from, to, index, local_previous, local_run,
                                                           local_tally, out);
    }
    previous = local_previous;
    run = local_run;
    tally = local_tally;
    return out;
}

} // namespace
} // namespace qoify::encoder
