// The runs inside a group of eight lanes, by the group's repeat mask: a
// table that the eight-lane group implementations (instruction_sets/avx2.cpp,
// neon.cpp) share. Built once per implementation with its own instruction
// set, so the definitions have internal linkage (see lanes.hpp).
#pragma once

#include "qoi/encoder/chunk_tags.hpp"

#include <cstdint>

namespace qoify::encoder {
namespace {

constexpr int lanes = 8;

// For each repeat mask of a group (bit i: lane i repeats the pixel before
// it): the run byte of each run that ends inside the group, on its last
// lane (0 for none; the run before the group's first new lane is the
// caller's, the run at its end goes on), and which lanes are new. So each
// lane writes at most one chunk of at most four bytes.
struct lane_runs {
    alignas(16) std::uint8_t run_byte[lanes];
    std::int8_t is_new[lanes];
};

struct run_table {
    lane_runs by_mask[256];
    constexpr run_table() : by_mask{}
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            const unsigned first_new = static_cast<unsigned>(__builtin_ctz(~mask));
            unsigned run = 0;
            for (unsigned lane = 0; lane < lanes; ++lane) {
                const bool repeats = (mask >> lane) & 1;
                by_mask[mask].is_new[lane] = repeats ? 0 : -1;
                run = repeats ? run + 1 : 0;
                const bool run_ends = repeats && lane + 1 < lanes && !((mask >> (lane + 1)) & 1);
                if (run_ends && lane > first_new) {
                    by_mask[mask].run_byte[lane] = static_cast<std::uint8_t>(op_run | (run - 1));
                }
            }
        }
    }
};
constexpr run_table runs_in_group{};

} // namespace
} // namespace qoify::encoder
