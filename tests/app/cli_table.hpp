// A table of command-line cases: the real qoify binary, run as a process in
// a fresh folder for each case, checked for its standard output line by
// line, the report on standard error, the exit status, and the output file
// (or its absence, with no temporary left and every other file unchanged).
// test_cli.cpp holds the cases of every system, test_cli_posix.cpp those
// only POSIX systems can set up.
#pragma once

#include "support/files.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qoify::testing {

struct cli_case {
    const char* name = ""; // also the test's name: letters, digits and underscores
    std::function<void(const std::filesystem::path&)> setup = {};
    std::vector<std::string> arguments = {};
    std::vector<std::string> output_lines = {}; // after the title and the hyphens
    std::string error_pattern = {};             // all of standard error; '*' matches anything
    int exit_status = 0;
    std::string output_file = {};           // the file the run writes, if any
    std::optional<bytes> output_bytes = {}; // its exact content, when known
    bool empty_argument_list = false;       // not even the program's path
};

// Runs the case and checks everything it names.
void expect_cli_case(const cli_case& c);

void PrintTo(const cli_case& c, std::ostream* out);

// Setting up a case: a file of that name and content in the case's folder.
[[nodiscard]] std::function<void(const std::filesystem::path&)> file(const std::string& name, bytes data);

// A 1 x 1 bitmap of one black pixel, and its QOI file.
[[nodiscard]] bytes one_black_pixel_file();
[[nodiscard]] bytes one_black_pixel_qoi();

} // namespace qoify::testing
