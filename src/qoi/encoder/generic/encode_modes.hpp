// The encoder's loop, written once over a lane type and compiled once per
// instruction set (see path_table.cpp). Two modes: the stretch mode, which
// takes pixels a stretch at a time through the lane pipeline
// (pixel_stretch.hpp), for content with few runs, skipping the runs between
// stretches a probe of eight pixels at a time (run_skipping.hpp); and the
// sparse mode (sparse_mode.hpp), for content where most pixels repeat the
// one before. The policy that switches between them and its tuning
// constants are here.
#pragma once

#include "qoi/encoder/generic/run_skipping.hpp"
#include "qoi/encoder/generic/sparse_mode.hpp"
#include "qoi/encoder/generic/stretch.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/lanes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {
namespace {

// After a stretch this short, the next pixels go through the sparse mode.
constexpr std::size_t short_stretch_max_incl = 8;
constexpr std::size_t sparse_mode_pixels = 1024;

template <lane_type L, int Channels>
std::size_t encode_pixels(encoder_state& state, const std::uint8_t* pixels, std::size_t pixel_count,
                          std::uint8_t* out) noexcept
{
    std::uint8_t* const start = out;
    // Local copies: stores through the byte pointer `out` could otherwise
    // alias the state and force reloads.
    std::array<std::uint32_t, 64> index = state.index;
    std::uint32_t previous = state.previous;
    std::uint32_t run = state.run;
    pixel_stretch<L, Channels> stretch;
    std::size_t i = 0;
    while (i < pixel_count) {
        const std::size_t count = stretch.load(pixels + i * Channels, pixel_count - i, previous, run);
        if (count == 0) {
            // Pixel i repeats the previous one: a run, found a probe at a time.
            const std::size_t end = i == 0 ? 1 : end_of_run<Channels>(pixels, i + 1, pixel_count);
            out = extend_run(out, run, end - i);
            i = end;
            continue;
        }
        out = stretch.encode(count, index.data(), out);
        run = stretch.trailing_run();
        previous = stretch.last(count);
        i += count;
        if (count <= short_stretch_max_incl) {
            const std::size_t end = std::min(pixel_count, i + sparse_mode_pixels);
            out = encode_sparse<L, Channels>(pixels, i, end, index.data(), previous, run, out);
            i = end;
        }
    }
    state.index = index;
    state.previous = previous;
    state.run = run;
    return static_cast<std::size_t>(out - start);
}

template <lane_type L>
std::size_t encode_pixels(encoder_state& state, int channels, const std::uint8_t* pixels,
                          std::size_t pixel_count, std::uint8_t* out) noexcept
{
    return channels == 3 ? encode_pixels<L, 3>(state, pixels, pixel_count, out)
                         : encode_pixels<L, 4>(state, pixels, pixel_count, out);
}

} // namespace
} // namespace qoify::encoder
