// What the group implementations (instruction_sets/avx2.cpp, avx512.cpp,
// neon.cpp) share besides their vectors: pixels as keys, the encoder's
// state in keys, and the plain way of encoding one pixel, which they all
// take for the tail of a piece and for the image's leading run of the
// starting pixel.
//
// Pixels travel as keys, r | g << 8 | b << 16 | position << 24: three-channel
// pixels are all opaque, so the alpha byte is free to carry the index
// position, and two keys are equal exactly when their pixels are.
//
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage (see lanes.hpp).
#pragma once

#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/implementation.hpp"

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

std::uint32_t position_of(std::uint32_t rgb) noexcept
{
    return ((rgb & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 5 + ((rgb >> 16) & 0xFF) * 7 + opaque_hash_term) & 63;
}

std::uint32_t key_of(std::uint32_t pixel) noexcept
{
    return (pixel & 0xFFFFFFu) | position_of(pixel & 0xFFFFFFu) << 24;
}

std::uint32_t pixel_of(std::uint32_t key) noexcept
{
    return (key & 0xFFFFFFu) | opaque;
}

void store_word(std::uint8_t* out, std::uint64_t word) noexcept
{
    std::memcpy(out, &word, sizeof word);
}

// The encoder's state while a group implementation runs: the index as keys,
// no_key where the index holds no opaque pixel (so nothing can hit there).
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
            const bool opaque_here = (pixel & opaque) == opaque && position_of(pixel & 0xFFFFFFu) == position;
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

// Whether the image still starts with pixels equal to the one before it
// (`previous_key` being the last pixel, `held` what the index holds at that
// pixel's position): those are never stored, so a group must not count
// them as stored.
bool in_leading_run(std::uint32_t previous_key, std::uint32_t held) noexcept
{
    return previous_key == starting_key && held != starting_key;
}

// The chunk of a pixel that misses the index (alpha never changes in three
// channels): DIFF, LUMA or RGB, as a little-endian word and its length.
struct chunk_word {
    std::uint32_t word;
    std::uint32_t length;
};

chunk_word miss_chunk(std::uint32_t key, std::uint32_t previous) noexcept
{
    const auto delta = [&](int shift) {
        return static_cast<std::int8_t>(static_cast<std::uint8_t>((key >> shift) - (previous >> shift)));
    };
    const int vr = delta(0), vg = delta(8), vb = delta(16);
    if (vr >= -2 && vr <= 1 && vg >= -2 && vg <= 1 && vb >= -2 && vb <= 1) {
        return {op_diff | std::uint32_t(vr + 2) << 4 | std::uint32_t(vg + 2) << 2 | std::uint32_t(vb + 2), 1};
    }
    const int vg_r = static_cast<std::int8_t>(static_cast<std::uint8_t>(vr - vg));
    const int vg_b = static_cast<std::int8_t>(static_cast<std::uint8_t>(vb - vg));
    if (vg >= -32 && vg <= 31 && vg_r >= -8 && vg_r <= 7 && vg_b >= -8 && vg_b <= 7) {
        return {op_luma | std::uint32_t(vg + 32) |
                    (std::uint32_t(vg_r + 8) << 4 | std::uint32_t(vg_b + 8)) << 8,
                2};
    }
    return {op_rgb | key << 8, 4};
}

// One pixel the plain way.
std::uint8_t* encode_one(keyed_state& state, std::uint32_t key, std::uint8_t* out) noexcept
{
    if (key == state.previous) {
        if (++state.run == run_length_max_incl) {
            *out++ = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
            state.run = 0;
        }
        return out;
    }
    if (state.run > 0) {
        *out++ = static_cast<std::uint8_t>(op_run | (state.run - 1));
        state.run = 0;
    }
    const std::uint32_t position = key >> 24;
    if (state.keys[position] == key) {
        *out++ = static_cast<std::uint8_t>(op_index | position);
    } else {
        state.keys[position] = key;
        const chunk_word chunk = miss_chunk(key, state.previous);
        store_word(out, chunk.word);
        out += chunk.length;
    }
    state.previous = key;
    return out;
}

std::uint32_t load_key(const std::uint8_t* bgr) noexcept
{
    return key_of(std::uint32_t{bgr[2]} | std::uint32_t{bgr[1]} << 8 | std::uint32_t{bgr[0]} << 16);
}

// Kept out of line: the group loop's registers are worth more than the call.
[[gnu::noinline]] std::uint8_t* encode_plainly(keyed_state& state, const std::uint8_t* bgr, std::size_t count,
                                               std::uint8_t* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        out = encode_one(state, load_key(bgr + i * 3), out);
    }
    return out;
}

// The same from a group loop, which keeps the run and the last pixel's key
// in locals.
std::uint8_t* encode_plainly(keyed_state& state, std::uint32_t& run, std::uint32_t& previous,
                             const std::uint8_t* bgr, std::size_t count, std::uint8_t* out) noexcept
{
    state.run = run;
    state.previous = previous;
    out = encode_plainly(state, bgr, count, out);
    run = state.run;
    previous = state.previous;
    return out;
}

// Adds `pixels` to a run shorter than the longest; `pixels` at most 62.
std::uint32_t extend_run(std::uint32_t run, std::uint32_t pixels, std::uint8_t*& out) noexcept
{
    run += pixels;
    if (run >= run_length_max_incl) {
        *out++ = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
        run -= run_length_max_incl;
    }
    return run;
}

// Probes of `probe_pixels` pixels (by `repeating`, which says how many of
// the pixels at an address repeat the run's pixel before the first that does
// not) while they all repeat, each adding to the run; the probe that stops
// adds its repeats and leaves `done` at the first new pixel.
template <std::uint32_t probe_pixels, class Probe>
std::uint32_t run_on(std::uint32_t run, const std::uint8_t* pixels, std::size_t& done,
                     std::size_t pixel_count, const Probe& repeating, std::uint8_t*& out) noexcept
{
    while (done + probe_pixels <= pixel_count) {
        const std::uint32_t repeats = repeating(pixels + done * 3);
        if (repeats == probe_pixels) {
            // A step of the constant, not of the count: the next load then
            // waits on no compare, only on the branch.
            run = extend_run(run, probe_pixels, out);
            done += probe_pixels;
            continue;
        }
        run = extend_run(run, repeats, out);
        done += repeats;
        break;
    }
    return run;
}

// A table of constants, read through an address the compiler cannot see
// through: it then reads them from memory as operands, where it would
// otherwise build each in place (up to three instructions) whenever
// registers run short.
template <class Table>
[[gnu::always_inline]] inline const Table& from_memory(const Table& table) noexcept
{
    const Table* address = &table;
#if defined(__GNUC__)
    __asm__("" : "+r"(address));
#endif
    return *address;
}

// The byte of the run before a group's first new lane, `run` long (below
// 124): at most one longest run's byte, then the rest.
std::uint8_t* write_run_before(std::uint32_t run, std::uint8_t* out) noexcept
{
    const bool longest = run >= run_length_max_incl;
    *out = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
    out += longest;
    run -= longest ? run_length_max_incl : 0;
    *out = static_cast<std::uint8_t>(op_run | (run - 1));
    return out + (run != 0);
}

} // namespace
} // namespace qoify::encoder
