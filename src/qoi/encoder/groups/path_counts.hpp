// Counts of the group loop's paths, for the tests alone: a build of an
// implementation made with QOIFY_COUNT_PATHS (tests/support/CMakeLists.txt)
// counts each path it enters, so that a test can show that its content
// takes the path it is meant for. The program's builds count nothing.
#pragma once

#include <cstdint>

namespace qoify::encoder {

struct path_counts {
    std::uint64_t leading_run_pixels = 0; // pixels of the leading run of the starting pixel, counted first
    std::uint64_t dense_groups = 0;       // groups with a new lane
    std::uint64_t all_repeat_groups = 0;  // groups whose lanes all repeat
    std::uint64_t probes = 0;             // run probes (after them, and of the leading run)
    std::uint64_t tails = 0;              // calls that ended with pixels too few for a group
};

#if defined(QOIFY_COUNT_PATHS)
extern path_counts counted_paths; // defined by the tests
#define QOIFY_COUNT_PATH(path, count) (::qoify::encoder::counted_paths.path += (count))
#else
#define QOIFY_COUNT_PATH(path, count) ((void)0)
#endif

} // namespace qoify::encoder
