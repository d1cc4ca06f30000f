// The group loop: three-channel pixels a group of lanes at a time, written
// once for every instruction set that has groups (instruction_sets/sse41.cpp,
// avx2.cpp, avx512.cpp, neon.cpp). Each of those gives the loop its group
// contract, a type G with:
//
//   G::lanes                  pixels a group (all_repeat: a mask of them all)
//   G::probe_pixels           pixels a run probe compares at once
//   G::probe_after            all-repeat groups in a row before a probe
//   G::index                  the index as the group operations hold it,
//                             made from a keyed_state and saved back to it
//   G g(end)                  the operations for a piece that ends at `end`
//   g.start(previous)         what the next group needs of the pixels
//                             before it, when only the last (a key) is known
//   g.load(bgr, before)       a group's keys, positions and repeat mask
//                             (bit i: lane i repeats the pixel before it)
//   g.after(group)            the same, from a group's own lanes
//   g.encode(index, group, run, previous, out)
//                             a group with a new lane: its index query and
//                             store, its chunks chosen and packed; `run` and
//                             `previous` become the run open at its end and
//                             its last key
//   g.flush(index, out)       (optional) writes the output of groups that
//                             encode left waiting; called before anything
//                             else is written
//   g.pattern_of(key), g.repeating(bgr, pattern)
//                             the run probe: how many of probe_pixels pixels
//                             repeat the pattern's pixel before one does not
//
// What is written once here: the image's leading run of the starting pixel
// (never stored in the index, so counted before any group: in a group every
// lane counts as stored, a repeating lane storing what its position holds),
// the all-repeat group and the probes after it, and the tail, taken by the
// plain loop (plain_loop.hpp).
//
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage.
#pragma once

#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/path_counts.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qoify::encoder {
namespace {

// Whether the image still starts with pixels equal to the one before it
// (`previous_key` being the last pixel, `held` what the index holds at that
// pixel's position): those are never stored in the index.
bool in_leading_run(std::uint32_t previous_key, std::uint32_t held) noexcept
{
    return previous_key == starting_key && held != starting_key;
}

// The bytes of the run before a group's first new lane by its length, below
// run_before_max (a run carried in is below the longest, plus the group's
// leading repeats): at most one longest run's byte, then the rest's, and
// how many of the two are used. A table, so that writing them costs a
// store and an add on the output's address, whatever the run.
constexpr std::uint32_t run_before_max = 2 * run_length_max_incl;

struct alignas(4) run_bytes {
    std::uint8_t bytes[2];
    std::uint8_t length;
};

struct run_before_table {
    run_bytes by_length[run_before_max];

    constexpr run_before_table() : by_length{}
    {
        for (std::uint32_t run = 0; run < run_before_max; ++run) {
            run_bytes& entry = by_length[run];
            std::uint32_t rest = run;
            if (rest >= run_length_max_incl) {
                entry.bytes[entry.length++] = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
                rest -= run_length_max_incl;
            }
            if (rest != 0) {
                entry.bytes[entry.length++] = static_cast<std::uint8_t>(op_run | (rest - 1));
            }
        }
    }
};

constexpr run_before_table runs_before{};

// The bytes of the run before a group's first new lane, `run` long.
// Branch-free. (Inline: the AVX2 groups take the table entry itself.)
inline std::uint8_t* write_run_before(std::uint32_t run, std::uint8_t* out) noexcept
{
    const run_bytes& bytes = runs_before.by_length[run];
    std::memcpy(out, bytes.bytes, sizeof bytes.bytes);
    return out + bytes.length;
}

// The same for a run shorter than the longest and at most 62 pixels more:
// one compare, no loop.
std::uint32_t extend_short_run(std::uint32_t run, std::uint32_t pixels, std::uint8_t*& out) noexcept
{
    run += pixels;
    if (run >= run_length_max_incl) {
        *out++ = static_cast<std::uint8_t>(op_run | (run_length_max_incl - 1));
        run -= run_length_max_incl;
    }
    return run;
}

// Probes of `probe_pixels` pixels while they all repeat, each adding to the
// run; the probe that stops adds its repeats and leaves `done` at the first
// pixel that does not repeat (or where fewer than a probe's pixels are left).
template <std::uint32_t probe_pixels, class Probe>
std::uint32_t run_on(std::uint32_t run, const std::uint8_t* pixels, std::size_t& done,
                     std::size_t pixel_count, const Probe& repeating, std::uint8_t*& out) noexcept
{
    static_assert(probe_pixels <= run_length_max_incl, "a probe's run must fit extend_short_run()");
    while (done + probe_pixels <= pixel_count) {
        QOIFY_COUNT_PATH(probes, 1);
        const std::uint32_t repeats = repeating(pixels + done * 3);
        if (repeats == probe_pixels) {
            // A step of the constant, not of the count: the next load then
            // waits on no compare, only on the branch.
            run = extend_short_run(run, probe_pixels, out);
            done += probe_pixels;
            continue;
        }
        run = extend_short_run(run, repeats, out);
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

// The leading run of the starting pixel, probed, then pixel by pixel where
// fewer than a probe's pixels are left; the pixels after it go the plain way
// up to a group's edge, so that the pixel before the first group is in the
// index.
template <class G>
std::uint8_t* skip_leading_run(const G& groups, keyed_state& state, const std::uint8_t* pixels,
                               std::size_t& done, std::size_t pixel_count, std::uint8_t* out) noexcept
{
    const auto pattern = groups.pattern_of(starting_key);
    state.run = run_on<G::probe_pixels>(
        state.run, pixels, done, pixel_count,
        [&](const std::uint8_t* bgr) { return groups.repeating(bgr, pattern); }, out);
    while (done < pixel_count && load_key(pixels + done * 3) == starting_key) {
        state.run = extend_run(state.run, 1, out);
        ++done;
    }
    QOIFY_COUNT_PATH(leading_run_pixels, done);
    // Then the plain way up to a group's edge: the groups keep the
    // alignment they have from the piece's start.
    const std::size_t edge = std::min(pixel_count, (done / G::lanes + 1) * G::lanes);
    out = encode_plainly(state, pixels + done * 3, edge - done, out);
    done = edge;
    return out;
}

// The output the groups left waiting, written, where G may leave some.
template <class G>
std::uint8_t* flush_groups(const G& groups, typename G::index& index, std::uint8_t* out) noexcept
{
    if constexpr (requires { groups.flush(index, out); }) {
        return groups.flush(index, out);
    } else {
        return out;
    }
}

template <class G>
std::size_t encode_in_groups(encoder_state& saved, const std::uint8_t* pixels, std::size_t pixel_count,
                             std::uint8_t* out) noexcept
{
    const G groups(pixels + pixel_count * 3);
    keyed_state state(saved);
    std::uint8_t* const start = out;
    std::size_t done = 0;
    if (in_leading_run(state.previous, state.keys[opaque_hash_term])) {
        out = skip_leading_run(groups, state, pixels, done, pixel_count, out);
    }
    typename G::index index(state);
    // The run and the last pixel as locals, held in registers: stores through
    // `out` could change the state's copies as far as the compiler knows.
    std::uint32_t run = state.run;
    std::uint32_t previous = state.previous;
    auto before = groups.start(previous);
    // All-repeat groups in a row so far: a probe starts at the
    // G::probe_after-th, so that where runs are about a group long (as in
    // gradients) a probe that stops at once costs nothing.
    unsigned repeat_groups = 0;
    while (done + G::lanes <= pixel_count) {
        const auto group = groups.load(pixels + done * 3, before);
        done += G::lanes;
        if (group.repeats == G::all_repeat) [[unlikely]] {
            QOIFY_COUNT_PATH(all_repeat_groups, 1);
            out = flush_groups(groups, index, out);
            run = extend_short_run(run, G::lanes, out);
            before = groups.after(group);
            if (++repeat_groups == G::probe_after) {
                // Inside a run: a probe's pixels at a time by their bytes
                // alone, then the repeats before the first pixel that differs.
                const auto pattern = groups.pattern_of(previous);
                run = run_on<G::probe_pixels>(
                    run, pixels, done, pixel_count,
                    [&](const std::uint8_t* bgr) { return groups.repeating(bgr, pattern); }, out);
                before = groups.start(previous);
                repeat_groups = 0;
            }
        } else {
            QOIFY_COUNT_PATH(dense_groups, 1);
            out = groups.encode(index, group, run, previous, out);
            before = groups.after(group);
            repeat_groups = 0;
        }
    }
    out = flush_groups(groups, index, out);
    index.save(state);
    state.run = run;
    state.previous = previous;
    if (done < pixel_count) {
        QOIFY_COUNT_PATH(tails, 1);
    }
    out = encode_plainly(state, pixels + done * 3, pixel_count - done, out);
    state.save(saved);
    return static_cast<std::size_t>(out - start);
}

} // namespace
} // namespace qoify::encoder
