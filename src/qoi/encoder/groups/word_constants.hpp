// The words the groups of keys use in every lane (instruction_sets/sse41.cpp
// and avx2.cpp, vectors of 4 and 8 words), kept in memory. A group needs
// more constants than there are registers, and a constant built in place
// costs up to three instructions where a memory operand costs none: the
// group code is shown only the table's address (through from_memory()), so
// it reads them from memory.
//
// The AVX2 groups read a copy on the stack, beside the index they store
// to every group. Read from the program's own, at an address fixed in the
// binary, a constant shares its address's low 12 bits with an index entry
// just stored in about one process in eight, by where the stack happens to
// start, and its loads then wait on those stores: the same binary ran
// photographs at 0.55-0.85 of its speed in those processes.
//
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage.
#pragma once

#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/plain_loop.hpp"

#include <cstdint>
#include <cstring>

namespace qoify::encoder {
namespace {

// One word in every one of `lanes` lanes.
template <int lanes>
struct alignas(4 * lanes) lane_word {
    std::uint32_t words[lanes];

    constexpr explicit lane_word(std::uint32_t word) noexcept : words{}
    {
        for (std::uint32_t& w : words) {
            w = word;
        }
    }
    template <class Vector>
    operator Vector() const noexcept // NOLINT: used where the intrinsics take vectors
    {
        static_assert(sizeof(Vector) == sizeof words);
        Vector vector;
        std::memcpy(&vector, words, sizeof vector);
        return vector;
    }
};

template <int lanes>
struct word_constants {
    using word = lane_word<lanes>;
    word hash_weights{0x00070503}; // r x 3 + g x 5 and b x 7 in each word's two halves
    word pair_sum{0x00010001};
    word hash_term{opaque_hash_term};
    word position_bits{63};
    word all_bits{0xFFFFFFFFu};
    word diff_bias{0x020202};
    word diff_range{0x00FCFCFC}; // the colour bytes only: the position byte is no colour
    word diff_weights{0x00010410};
    word diff_tag{op_diff};
    word luma_bias{0x082008};
    word luma_range{0x00F0C0F0};
    word luma_low_bits{0x0F3F};
    word luma_high_bits{0xF000};
    word luma_tag{op_luma};
    word rgb_tag{op_rgb};
};

} // namespace
} // namespace qoify::encoder
