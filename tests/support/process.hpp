// Runs a program as a child process with captured output, for the tests
// that drive the real qoify binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qoify::testing {

struct process_options {
    std::filesystem::path working_directory = {};
    // Run with no arguments at all, not even the program path.
    bool empty_argument_list = false;
    // A limit on the size of files the child writes (SIGXFSZ ignored, so
    // writes past it fail with EFBIG).
    std::optional<std::uint64_t> file_size_limit = {};
    // A command that the program and its arguments are handed to (e.g. setpriv ...).
    std::vector<std::string> wrapper = {};
    // Where standard output goes instead of being captured (e.g. /dev/full).
    std::filesystem::path standard_output_path = {};
};

struct process_result {
    int exit_status = -1; // -1 if the child did not exit normally
    std::string standard_output;
    std::string standard_error;
    std::uint64_t peak_resident_kib = 0; // the child's peak resident memory
};

[[nodiscard]] process_result run_process(const std::string& program, const std::vector<std::string>& arguments,
                                         const process_options& options);

// Whether a program can be found on the PATH.
[[nodiscard]] bool program_available(const std::string& name);

} // namespace qoify::testing
