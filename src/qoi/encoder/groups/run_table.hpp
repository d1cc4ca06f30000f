// The runs inside a group by its repeat mask, shared by the group
// implementations that look them up (instruction_sets/avx2.cpp, sse41.cpp).
// Built once per implementation with its own instruction set, so the
// definitions have internal linkage.
#pragma once

#include "qoi/encoder/chunk_tags.hpp"

#include <cstdint>

namespace qoify::encoder {
namespace {

// For a repeat mask of a group of `lanes` (bit i: lane i repeats the pixel
// before it): the run byte of each run that ends inside the group, on its
// last lane (0 for none; the run before the group's first new lane is the
// caller's, the run at its end goes on), and which lanes are new. So each
// lane writes at most one chunk of at most four bytes.
template <int lanes>
struct lane_runs {
    alignas(lanes) std::uint8_t run_byte[lanes];
    std::int8_t is_new[lanes];
};

template <int lanes>
struct run_table {
    lane_runs<lanes> by_mask[1 << lanes];

    constexpr run_table() : by_mask{}
    {
        for (unsigned mask = 0; mask < (1u << lanes); ++mask) {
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

} // namespace
} // namespace qoify::encoder
