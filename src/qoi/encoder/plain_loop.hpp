// The plain loop: pixels one at a time, the format's chunk rule in scalar
// form, and a run finder that steps over a run eight pixels a compare. It is
// the portable implementation, every implementation's four-channel pixels,
// and the group loop's leading run and tail (groups/group_loop.hpp).
//
// Three-channel pixels travel as keys, r | g << 8 | b << 16 | position << 24:
// they are all opaque, so the alpha byte is free to carry the index
// position, and two keys are equal exactly when their pixels are. Four-
// channel pixels travel as the state's own words, r | g << 8 | b << 16 |
// a << 24.
//
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage.
#pragma once

#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/implementation.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qoify::encoder {
namespace {

constexpr std::uint32_t opaque = 0xFF000000u;
// An opaque pixel's alpha adds 255 x 11 to its hash.
constexpr std::uint32_t opaque_hash_term = (255u * 11u) & 63u;
// No pixel has this key: its position byte is above 63.
constexpr std::uint32_t no_key = 0xFFFFFFFFu;
// The pixel before the image, black, as a key.
constexpr std::uint32_t starting_key = opaque_hash_term << 24;

std::uint32_t position_of(std::uint32_t word) noexcept
{
    return ((word & 0xFF) * 3 + ((word >> 8) & 0xFF) * 5 + ((word >> 16) & 0xFF) * 7 + (word >> 24) * 11) &
           63;
}

// A key's colour: red, green, blue, the position byte zero (the form the
// vector groups compare pixels in).
constexpr std::uint32_t colour_of(std::uint32_t key) noexcept
{
    return key & 0xFFFFFFu;
}

std::uint32_t key_of(std::uint32_t rgb) noexcept
{
    return colour_of(rgb) | position_of(rgb | opaque) << 24;
}

std::uint32_t pixel_of(std::uint32_t key) noexcept
{
    return colour_of(key) | opaque;
}

std::uint32_t load_key(const std::uint8_t* bgr) noexcept
{
    return key_of(std::uint32_t{bgr[2]} | std::uint32_t{bgr[1]} << 8 | std::uint32_t{bgr[0]} << 16);
}

// The same from the pixel's three bytes and the one after them.
std::uint32_t load_key_of_four(const std::uint8_t* bgr) noexcept
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, bgr, 4);
    return key_of(std::uint32_t{bytes[2]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]} << 16);
}

// Stores the word's eight bytes least significant first, on any host: the
// chunks are built as little-endian words.
void store_word(std::uint8_t* out, std::uint64_t word) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &word, sizeof word);
    } else {
        for (std::size_t i = 0; i < sizeof word; ++i) {
            out[i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    }
}

// The encoder's state for three-channel pixels: the index as keys, no_key
// where the index holds no opaque pixel (so nothing can hit there).
struct keyed_state {
    alignas(32) std::uint32_t keys[64];
    std::uint32_t previous;
    std::uint32_t run;

    explicit keyed_state(const encoder_state& state) noexcept
        : previous(key_of(state.previous)),
          run(state.run)
    {
        for (std::uint32_t position = 0; position < 64; ++position) {
            const std::uint32_t pixel = state.index[position];
            const bool opaque_here = (pixel & opaque) == opaque && position_of(pixel) == position;
            keys[position] = opaque_here ? key_of(pixel) : no_key;
        }
    }

    void save(encoder_state& state) const noexcept
    {
        for (std::uint32_t position = 0; position < 64; ++position) {
            if (keys[position] != no_key) {
                state.index[position] = pixel_of(keys[position]);
            }
        }
        state.previous = pixel_of(previous);
        state.run = run;
    }
};

// The chunk of a pixel that misses the index with the previous pixel's
// alpha: DIFF, LUMA or RGB, as a little-endian word and its length. Only
// the colour bytes of `pixel` and `previous` are read.
struct chunk_word {
    std::uint32_t word;
    std::uint32_t length;
};

[[gnu::always_inline]] inline chunk_word miss_chunk(std::uint32_t pixel, std::uint32_t previous) noexcept
{
    // The differences biased into 0..3 (DIFF) or 0..63 and 0..15 (LUMA),
    // taken modulo 256: each chunk's test is then one unsigned compare.
    const auto byte = [](std::uint32_t value) { return value & 0xFF; };
    const std::uint32_t vr = byte(pixel - previous);
    const std::uint32_t vg = byte((pixel >> 8) - (previous >> 8));
    const std::uint32_t vb = byte((pixel >> 16) - (previous >> 16));
    const std::uint32_t dr = byte(vr + 2), dg = byte(vg + 2), db = byte(vb + 2);
    const std::uint32_t lg = byte(vg + 32), lr = byte(vr - vg + 8), lb = byte(vb - vg + 8);
    const bool diff = (dr | dg | db) < 4;
    const bool luma = lg < 64 && (lr | lb) < 16;
    // Chosen by selects, not branches: photographs make them unpredictable.
    const std::uint32_t diff_word = op_diff | dr << 4 | dg << 2 | db;
    const std::uint32_t luma_word = op_luma | lg | (lr << 4 | lb) << 8;
    const std::uint32_t rgb_word = op_rgb | pixel << 8;
    return {diff ? diff_word : luma ? luma_word : rgb_word, diff ? 1u : luma ? 2u : 4u};
}

// Adds `pixels` to a run, writing a longest run's byte for every 62.
std::uint32_t extend_run(std::uint32_t run, std::size_t pixels, std::uint8_t*& out) noexcept
{
    std::size_t total = run + pixels;
    while (total >= run_length_max_incl) {
        *out++ = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
        total -= run_length_max_incl;
    }
    return static_cast<std::uint32_t>(total);
}

// Writes the byte of an open run, if any, without a branch.
std::uint8_t* close_run(std::uint32_t& run, std::uint8_t* out) noexcept
{
    *out = static_cast<std::uint8_t>(op_run | (run - 1));
    out += run != 0;
    run = 0;
    return out;
}

// The chunk of a new pixel: its index position where the index holds it,
// else its miss chunk. The index takes it either way (a hit stores what is
// there).
template <class Index>
[[gnu::always_inline]] inline std::uint8_t* write_new_pixel(Index& index, std::uint32_t position,
                                                            std::uint32_t pixel, std::uint32_t previous,
                                                            std::uint8_t* out) noexcept
{
    if (index[position] == pixel) {
        *out = static_cast<std::uint8_t>(op_index | position);
        return out + 1;
    }
    index[position] = pixel;
    const chunk_word miss = miss_chunk(pixel, previous);
    store_word(out, miss.word);
    return out + miss.length;
}

// How many of the `count` pixels of `channels` bytes at `pixels` repeat the
// pixel before them, before the first that does not. Most runs are short:
// one at a time for the first eight, then eight at a time against a copy of
// eight such pixels, then one at a time.
template <int channels>
std::size_t repeats_from(const std::uint8_t* pixels, std::size_t count) noexcept
{
    constexpr std::size_t step = 8;
    const std::uint8_t* const repeated = pixels - channels;
    const auto repeats_at = [&](std::size_t i) {
        return std::memcmp(pixels + i * channels, repeated, channels) == 0;
    };
    std::size_t repeats = 0;
    while (repeats < count && repeats < step && repeats_at(repeats)) {
        ++repeats;
    }
    if (repeats < step) {
        return repeats;
    }
    std::uint8_t pattern[step * channels];
    for (std::size_t i = 0; i < step; ++i) {
        std::memcpy(pattern + i * channels, repeated, channels);
    }
    while (repeats + step <= count &&
           std::memcmp(pixels + repeats * channels, pattern, sizeof pattern) == 0) {
        repeats += step;
    }
    while (repeats < count && repeats_at(repeats)) {
        ++repeats;
    }
    return repeats;
}

// Three-channel pixels one at a time, the index and the last pixel as keys.
// A pixel that repeats the last one starts the run finder. Kept out of line:
// the group loop's registers are worth more than the call.
[[gnu::noinline]] std::uint8_t* encode_plainly(keyed_state& state, const std::uint8_t* bgr, std::size_t count,
                                               std::uint8_t* out) noexcept
{
    // The run and the last pixel as locals, held in registers: stores through
    // `out` could change the state's copies as far as the compiler knows.
    std::uint32_t run = state.run;
    std::uint32_t previous = state.previous;
    std::size_t i = 0;
    while (i < count) {
        // Four bytes at once where a byte follows the pixel; the last pixel by its three.
        const std::uint32_t key = i + 1 < count ? load_key_of_four(bgr + i * 3) : load_key(bgr + i * 3);
        if (key == previous) {
            const std::size_t repeats = 1 + repeats_from<3>(bgr + (i + 1) * 3, count - i - 1);
            run = extend_run(run, repeats, out);
            i += repeats;
            continue;
        }
        out = close_run(run, out);
        out = write_new_pixel(state.keys, key >> 24, key, previous, out);
        previous = key;
        ++i;
    }
    state.run = run;
    state.previous = previous;
    return out;
}

// Four-channel pixels one at a time, in the state's own words: RGBA where
// alpha changes and the index misses.
std::uint8_t* encode_plainly_with_alpha(encoder_state& state, const std::uint8_t* bgra, std::size_t count,
                                        std::uint8_t* out) noexcept
{
    std::uint32_t run = state.run;
    std::uint32_t previous = state.previous;
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t* p = bgra + i * 4;
        const std::uint32_t pixel = std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 |
                                    std::uint32_t{p[0]} << 16 | std::uint32_t{p[3]} << 24;
        if (pixel == previous) {
            const std::size_t repeats = 1 + repeats_from<4>(p + 4, count - i - 1);
            run = extend_run(run, repeats, out);
            i += repeats;
            continue;
        }
        out = close_run(run, out);
        const std::uint32_t position = position_of(pixel);
        if ((pixel ^ previous) >> 24 != 0) { // alpha changed: the index or RGBA
            const bool hit = state.index[position] == pixel;
            state.index[position] = pixel;
            store_word(out, hit ? std::uint64_t{op_index | position} : op_rgba | std::uint64_t{pixel} << 8);
            out += hit ? 1 : 5;
        } else {
            out = write_new_pixel(state.index, position, pixel, previous, out);
        }
        previous = pixel;
        ++i;
    }
    state.run = run;
    state.previous = previous;
    return out;
}

// The plain loop on any pixels: the portable implementation, and every
// implementation's four-channel pixels.
std::size_t encode_pixels_plainly(encoder_state& state, int channels, const std::uint8_t* pixels,
                                  std::size_t pixel_count, std::uint8_t* out) noexcept
{
    std::uint8_t* const start = out;
    if (channels == 4) {
        out = encode_plainly_with_alpha(state, pixels, pixel_count, out);
    } else {
        keyed_state keyed(state);
        out = encode_plainly(keyed, pixels, pixel_count, out);
        keyed.save(state);
    }
    return static_cast<std::size_t>(out - start);
}

} // namespace
} // namespace qoify::encoder
