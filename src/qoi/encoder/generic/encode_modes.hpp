// The encoder's loop, written once over a lane type and compiled once per
// instruction set (see implementation_table.cpp). Two modes: the stretch
// mode, which takes pixels a stretch at a time through the lane pipeline
// (stretch.hpp), for content with few runs, skipping the runs between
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
// Unless the sparse mode's last pixels were dense: more than this share of
// them new, with chunks that call for picking by masks (real images, not
// generated gradients or screenshots). Then short stretches do not start
// it for the next stretch_only_pixels, as a stretch's lanes cost less a
// pixel there than the sparse mode's new pixels one at a time (measured
// on photographs, game screenshots, cut-outs and textures: 1.3 to 1.6
// times as fast).
constexpr std::size_t dense_new_pixels_percent = 30;
constexpr std::size_t stretch_only_pixels = 16384;

// Whether a sparse segment of `pixels` pixels was dense, by its tally.
inline bool dense(const chunk_kind_tally& tally, std::size_t pixels, chunk_picking next) noexcept
{
    return next == chunk_picking::masks && tally.new_pixels() * 100 > pixels * dense_new_pixels_percent;
}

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
    chunk_picking picking = state.picking;
    // The first pixel at which a short stretch may start the sparse mode.
    std::size_t sparse_from = state.stretch_only_pixels;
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
        if (count <= short_stretch_max_incl && i >= sparse_from) {
            const std::size_t end = std::min(pixel_count, i + sparse_mode_pixels);
            chunk_kind_tally tally;
            if constexpr (keeps_modes_fixed<L>) {
                out = encode_sparse<L, Channels, chunk_picking::branches>(pixels, i, end, index.data(),
                                                                          previous, run, tally, out);
            } else {
                out = picking == chunk_picking::masks
                          ? encode_sparse<L, Channels, chunk_picking::masks>(pixels, i, end, index.data(),
                                                                             previous, run, tally, out)
                          : encode_sparse<L, Channels, chunk_picking::branches>(pixels, i, end, index.data(),
                                                                                previous, run, tally, out);
                picking = tally.next(picking);
                if (dense(tally, end - i, picking)) {
                    sparse_from = end + stretch_only_pixels;
                }
            }
            i = end;
        }
    }
    state.index = index;
    state.previous = previous;
    state.run = run;
    state.picking = picking;
    state.stretch_only_pixels = sparse_from > pixel_count ? sparse_from - pixel_count : 0;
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
