// The command-line driver: title, argument, existence test, the conversion
// and its timing, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace qoify {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

// Runs one conversion for the process arguments (element 0 is the program
// path, element 1 the bitmap). Returns the exit status; failures other than
// the ones the driver expects propagate as qoify::failure.
[[nodiscard]] int run_qoify(const std::vector<std::string>& arguments);

// run_qoify() plus the top level: reports an escaped failure on standard
// error, flushes standard output, and returns the process's exit status.
[[nodiscard]] int qoify_main(const std::vector<std::string>& arguments);

} // namespace qoify
