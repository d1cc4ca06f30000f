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
#include "qoi/encoder/lanes.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {
namespace {

// Writes `pixel`, which differs from `previous`: the open run it closes,
// then its index hit or, on a miss, its chunk, chosen by trying DIFF, LUMA
// and RGB in turn (measured: fewer instructions than the lane form in lane
// 0, and faster on gradients).
template <int Channels>
inline std::uint8_t* write_new_pixel(std::uint8_t* out, std::uint32_t pixel, std::uint32_t* index,
                                     std::uint32_t& previous, std::uint32_t& run) noexcept
{
    // Without a branch: whether a run is open follows no pattern. With
    // none, the byte stored is overwritten by the chunk.
    *out = static_cast<std::uint8_t>(op_run | (run - 1));
    out += run != 0;
    run = 0;
    const std::uint32_t position = index_position(pixel);
    if (index[position] == pixel) {
        *out++ = static_cast<std::uint8_t>(op_index | position);
    } else {
        index[position] = pixel;
        const chunk_choice<portable_lanes> chunk =
            choose_chunk_branching<portable_lanes, Channels>(pixel, previous);
        out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
    }
    previous = pixel;
    return out;
}

// The sparse mode without a window: each pixel is compared with the one
// before, and a repeat starts a probe of the run. (A window of 64-bit words
// made the portable implementation 1.2 times slower on gradients.)
template <int Channels>
std::uint8_t* encode_sparse_by_pixel(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                     std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                     std::uint8_t* out) noexcept
{
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t pixel = load_pixel_exact<Channels>(pixels + i * Channels);
        if (pixel == previous) {
            const std::size_t end = end_of_run<Channels>(pixels, i + 1, to);
            out = extend_run(out, run, end - i);
            i = end - 1;
            continue;
        }
        out = write_new_pixel<Channels>(out, pixel, index, previous, run);
    }
    return out;
}

// The sparse mode with a window: the new pixels are the window's set bits;
// the pixels between them only lengthen the run.
template <lane_type L, int Channels>
std::uint8_t* encode_sparse_by_window(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                      std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                      std::uint8_t* out) noexcept
{
    constexpr std::size_t window_pixels = L::change_window / Channels;
    std::size_t run_start = from; // the first pixel not yet written or counted into `run`
    const auto write_new = [&](std::size_t i, std::uint32_t pixel) {
        out = extend_run(out, run, i - run_start);
        run_start = i + 1;
        out = write_new_pixel<Channels>(out, pixel, index, previous, run);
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
template <lane_type L, int Channels>
QOIFY_STEP std::uint8_t* encode_sparse(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                       std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                       std::uint8_t* out) noexcept
{
    if constexpr (has_change_window<L, Channels>) {
        return encode_sparse_by_window<L, Channels>(pixels, from, to, index, previous, run, out);
    } else {
        return encode_sparse_by_pixel<Channels>(pixels, from, to, index, previous, run, out);
    }
}

} // namespace
} // namespace qoify::encoder
