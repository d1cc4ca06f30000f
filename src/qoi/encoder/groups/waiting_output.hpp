// The group packed but not yet written, for the group implementations that
// write a group one group late (instruction_sets/avx2.cpp, sse41.cpp): it
// is written after the next group's index pass. A group's output address
// waits on every earlier group's lengths; written at once, its stores sat
// among the next group's index loads and stores, which the processor then
// held back behind them (1.1-1.3x on AVX2 written late; two groups waiting
// measured the same, four or eight slower). Empty, it writes nothing it
// keeps: its stores fall where the next group writes.
//
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage.
#pragma once

#include "qoi/encoder/groups/group_loop.hpp"

#include <cstdint>
#include <cstring>

namespace qoify::encoder {
namespace {

// `Packed`: an implementation's packed group, value-initialised when empty,
// with `end` (the bytes it writes, 0 when empty) and
// `std::uint8_t* write(std::uint8_t* out) const`.
template <class Packed>
struct waiting_output {
    Packed waiting{};

    std::uint8_t* write_waiting(std::uint8_t* out) const noexcept { return waiting.write(out); }

    // Writes the waiting group, if any. Not unconditionally here: past the
    // last group, an empty entry's stores could pass the output's end.
    std::uint8_t* flush(std::uint8_t* out) noexcept
    {
        if (waiting.end != 0) {
            out = waiting.write(out);
            waiting = Packed{};
        }
        return out;
    }
};

// The run's bytes as one word to store, the first at the lower address.
std::uint16_t run_word(const run_bytes& run) noexcept
{
    std::uint16_t word;
    std::memcpy(&word, run.bytes, sizeof word);
    return word;
}

} // namespace
} // namespace qoify::encoder
