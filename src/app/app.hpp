// The command-line driver: title, argument, existence test, the conversion
// and its timing, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace qoify {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

// The whole program for the process arguments (element 0 is the program
// path, element 1 the bitmap): sets up the interruption cleanup, runs the
// command, reports any failure on standard error, flushes standard output,
// and returns the process's exit status.
[[nodiscard]] int run_program(const std::vector<std::string>& arguments);

} // namespace qoify
