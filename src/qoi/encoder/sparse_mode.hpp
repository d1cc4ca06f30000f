// The sparse mode: for content where most pixels repeat the one before
// (gradients, screenshots, text: runs with a few new pixels between them).
// A window of 32 bytes is compared with the 32 bytes one pixel before
// (lane_type.hpp), so a run costs a compare a window; only the new pixels,
// the window's set bits, go one at a time through the index. Written once
// over a lane type.
#pragma once

#include "qoi/encoder/chunk_rule.hpp"
#include "qoi/encoder/lane_type.hpp"
#include "qoi/encoder/lanes_scalar.hpp"
#include "qoi/encoder/pixel_words.hpp"
#include "qoi/encoder/run_skipping.hpp"

#include <bit>

namespace qoify::encoder {
namespace {

// The chunk of a pixel that misses the index, for one pixel at a time: DIFF,
// LUMA and RGB are tried in turn (measured: fewer instructions than the
// lane form in lane 0, and faster on gradients).
template <int Channels>
inline chunk_choice<scalar_lanes> choose_one_chunk(std::uint32_t pixel, std::uint32_t previous) noexcept
{
    return choose_chunk_branching<scalar_lanes, Channels>(pixel, previous);
}

// Writes `pixel`, which differs from `previous`: the open run it closes,
// then its index hit or, on a miss, its chunk.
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
        const chunk_choice<scalar_lanes> chunk = choose_one_chunk<Channels>(pixel, previous);
        out = write_chunk<Channels>(out, chunk.word, chunk.length, pixel);
    }
    previous = pixel;
    return out;
}

// Encodes pixels [from, to) in the sparse mode; `from` is at least 1. The
// new pixels are the windows' set bits; the pixels between them only
// lengthen the run.
template <lane_type L, int Channels>
QOIFY_STEP std::uint8_t* encode_sparse(const std::uint8_t* pixels, std::size_t from, std::size_t to,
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

} // namespace
} // namespace qoify::encoder
