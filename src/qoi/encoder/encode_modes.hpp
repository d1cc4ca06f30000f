// The encoder's loop, written once over a lane type and compiled once per
// instruction set (see path_table.cpp). Two modes: the stretch mode, which
// takes pixels a stretch at a time through the lane pipeline
// (pixel_stretch.hpp), for content with few runs; and the one-by-one mode,
// one new pixel at a time, for run-heavy content. Both skip runs eight
// pixels a probe (run_skipping.hpp). The policy that switches between them
// and its tuning constants are here.
#pragma once

#include "qoi/encoder/chunk_rule.hpp"
#include "qoi/encoder/encoder_state.hpp"
#include "qoi/encoder/lane_type.hpp"
#include "qoi/encoder/pixel_stretch.hpp"
#include "qoi/encoder/pixel_words.hpp"
#include "qoi/encoder/run_skipping.hpp"

#include <algorithm>
#include <array>

namespace qoify::encoder {
namespace {

// The one-by-one mode. Run-heavy content (short runs between single new
// pixels, as in gradients and text) is cheaper one new pixel at a time,
// with branches: there they predict well, and a stretch of one or two
// pixels costs more to set up than it saves. Runs are still skipped a
// probe at a time. Encodes pixels [from, to) that way.
template <lane_type L, int Channels>
QOIFY_STEP std::uint8_t* one_by_one_loop(const std::uint8_t* pixels, std::size_t from, std::size_t to, std::uint32_t* index,
                                std::uint32_t& previous, std::uint32_t& run, std::uint8_t* out) noexcept
{
    using S = typename L::single; // the lane type for one pixel
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t pixel = load_pixel_exact<Channels>(pixels + i * Channels);
        if (pixel == previous) {
            const std::size_t end = end_of_run<Channels>(pixels, i + 1, to);
            out = extend_run(out, run, end - i);
            i = end - 1;
            continue;
        }
        if (run > 0) {
            *out++ = static_cast<std::uint8_t>(op_run | (run - 1));
            run = 0;
        }
        const std::uint32_t position = index_position(pixel);
        if (index[position] == pixel) {
            *out++ = static_cast<std::uint8_t>(op_index | position);
        } else {
            index[position] = pixel;
            const chunk_choice<S> chunk = choose_chunk<S, Channels>(S::splat(pixel), S::splat(previous));
            out = write_chunk<Channels>(out, S::first(chunk.word), S::first(chunk.length), pixel);
        }
        previous = pixel;
    }
    return out;
}

// The one-by-one mode of a lane type: the loop above built for it, or the
// build it names as faster (one for another instruction set).
template <lane_type L, int Channels>
std::uint8_t* encode_one_by_one(const std::uint8_t* pixels, std::size_t from, std::size_t to, std::uint32_t* index,
                              std::uint32_t& previous, std::uint32_t& run, std::uint8_t* out) noexcept
{
    if constexpr (requires { L::template encode_one_by_one<Channels>; }) {
        return L::template encode_one_by_one<Channels>(pixels, from, to, index, previous, run, out);
    } else {
        return one_by_one_loop<L, Channels>(pixels, from, to, index, previous, run, out);
    }
}

// After a stretch this short, the next pixels go one by one.
constexpr std::size_t short_stretch_max_incl = 8;
constexpr std::size_t one_by_one_pixels = 1024;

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
            const std::size_t end = std::min(pixel_count, i + one_by_one_pixels);
            out = encode_one_by_one<L, Channels>(pixels, i, end, index.data(), previous, run, out);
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
