// Runs a program as a child process with captured output, for the tests
// that drive the real qoify binary. Output is captured through pipes, so
// that a file-size limit on the child applies only to the files it writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qoify::testing {

struct process_options {
    std::filesystem::path working_directory = {};
    // Run with no arguments at all, not even the program path.
    bool empty_argument_list = false;
    // A limit on the size of files the child writes. SIGXFSZ keeps its
    // default action, which ends a program that does not handle it.
    std::optional<std::uint64_t> file_size_limit = {};
    // A command that the program and its arguments are handed to (e.g. setpriv ...).
    std::vector<std::string> wrapper = {};
    // Where standard output goes instead of being captured (e.g. /dev/full).
    std::filesystem::path standard_output_path = {};
    // Standard error goes where standard output goes (2>&1).
    bool standard_error_to_output = false;
    // Standard descriptors (0, 1, 2) that the child starts with closed.
    std::vector<int> closed_descriptors = {};
    // Called with the child's process id once it runs, before its output is
    // collected: to signal or end it, say.
    std::function<void(int)> while_running = {};
    // Signals the child starts with ignored, as under nohup (POSIX only).
    std::vector<int> ignored_signals = {};
    // Standard output is a pipe that nobody reads: the reader has gone
    // (POSIX only).
    bool standard_output_broken_pipe = false;
    // How long the child may run before it is killed (POSIX only), so that
    // a program that hangs (a signal handler that loops, say) fails its test
    // within seconds instead of stalling the suite.
    std::chrono::seconds time_limit = std::chrono::seconds(20);
};

struct process_result {
    int exit_status = -1; // -1 if the child did not exit normally
    int end_signal = 0;   // the signal that ended the child, if one did
    std::string standard_output;
    std::string standard_error;
    std::uint64_t peak_resident_kib = 0; // the child's peak resident memory
    double wall_milliseconds = 0;        // from just before the start to just after the end
    bool timed_out = false;              // killed at the time limit
};

[[nodiscard]] process_result run_process(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         const process_options& options);

// The name the usage line shows for a program started by `path`: the path
// itself on POSIX systems, its file name without ".exe" on Windows.
[[nodiscard]] std::string usage_name_of(const std::string& path);

// Whether a program can be found on the PATH.
[[nodiscard]] bool program_available(const std::string& name);

} // namespace qoify::testing
