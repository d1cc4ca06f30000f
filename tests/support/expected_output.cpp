/*
 * Checks what a qoify run printed and left on disk against expected lines and fixtures. The
 * whole-run checks for converted and refused samples pass the process result to
 * expect_output_lines, which puts the title and hyphens in front of the expected lines and
 * compares everything at once. Elapsed lines vary from run to run, so a placeholder stands for
 * them until a plausible real line replaces it.
 */
#include "support/expected_output.hpp"

#include "support/byte_compare.hpp"
#include "support/files.hpp"
#include "support/sample_image.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qoify::testing {

namespace {

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Elapsed time: <n>ms" with n no more than the measured wall time.
bool is_elapsed_line(std::string_view line, double wall_milliseconds)
{
    constexpr std::string_view prefix = "Elapsed time: ";
    // The length test guarantees at least one digit, and the first non-digit must be the "m" of
    // "ms": in "Elapsed time: 12ms" that is index 16, the size 18 less 2.
    if (line.size() <= prefix.size() + 2 || !line.starts_with(prefix) || !line.ends_with("ms") ||
        line.find_first_not_of("0123456789", prefix.size()) != line.size() - 2) {
        return false;
    }
    const std::string digits(line.substr(prefix.size(), line.size() - prefix.size() - 2));
    // Ten or more digits are refused before the conversion.
    return digits.size() < 10 && std::stod(digits) <= wall_milliseconds;
}

} // namespace

void expect_output_lines(const std::string& output, const std::vector<std::string>& after_title,
                         double wall_milliseconds)
{
    std::vector<std::string> want{title_line, std::string(56, '-')};
    want.insert(want.end(), after_title.begin(), after_title.end());
    const std::vector<std::string> have = split_lines(output);
    for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
        // An accepted elapsed line is copied over its placeholder so the vectors can be equal; a
        // rejected one leaves the placeholder, which then shows in the failure. Missing or extra
        // lines fail through the differing sizes.
        if (want[i] == elapsed_line && is_elapsed_line(have[i], wall_milliseconds)) {
            want[i] = have[i];
        }
    }
    EXPECT_EQ(have, want) << "(an elapsed line may claim at most the measured " << wall_milliseconds
                          << " ms)";
}

void expect_output_lines(const process_result& result, const std::vector<std::string>& after_title)
{
    EXPECT_FALSE(result.timed_out) << "killed at its time limit";
    expect_output_lines(result.standard_output, after_title, result.wall_milliseconds);
}

const std::vector<std::string>& sample_conversion_lines()
{
    static const std::vector<std::string> lines{"in.bmp : 2 x 2 x 3", "Saving as in.bmp.qoi", elapsed_line};
    return lines;
}

bool matches(std::string_view text, std::string_view pattern)
{
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        // Tries each length for the '*', from nothing to the whole rest. For "abc" against "a*c",
        // skip 0 leaves "bc" and fails, skip 1 leaves "c" and matches.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && text.front() == pattern.front() && matches(text.substr(1), pattern.substr(1));
}

std::string missing_name_hint(const std::string& name)
{
    // The '*' is a wildcard, so compare this hint through matches(), not for equality.
    return "qoify: hint: nothing is named " + name +
           " (*); a name without a folder is looked up in the current "
           "folder\n";
}

std::string failure_report(const std::string& kind, const std::string& message)
{
    return "\nqoify: " + kind + " error: " + message + "\n";
}

const std::vector<std::uint8_t>& earlier_output()
{
    static const std::vector<std::uint8_t> output(300, 0x42);
    return output;
}

void expect_sample_converted(const std::filesystem::path& folder, const std::string& argument,
                             const std::filesystem::path& output)
{
    const auto result = run_process(qoify_binary(), {argument}, {.working_directory = folder});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    expect_output_lines(result, {argument + " : 2 x 2 x 3", "Saving as " + argument + ".qoi", elapsed_line});
    EXPECT_EQ(result.standard_error, "");
    // A failed assertion returns from this function only, before the missing file is read; the
    // caller carries on.
    ASSERT_TRUE(std::filesystem::exists(output)) << "no output for " << argument;
    EXPECT_EQ(read_file(output), sample_qoi());
}

void expect_sample_refused(const process_result& result, const std::filesystem::path& folder,
                           const std::set<std::string>& entries_before, const std::string& report)
{
    namespace fs = std::filesystem;
    EXPECT_EQ(result.exit_status, 1);
    expect_output_lines(result, {"in.bmp : 2 x 2 x 3"});
    EXPECT_EQ(result.standard_error, failure_report("file", report));
    EXPECT_EQ(folder_entries(folder), entries_before) << "no temporary or other file may be left";
    // symlink_status does not follow links, so only a regular file under that name is compared,
    // and it must have been planted with earlier_output().
    if (fs::is_regular_file(fs::symlink_status(folder / "in.bmp.qoi"))) {
        EXPECT_TRUE(same_bytes(read_file(folder / "in.bmp.qoi"), earlier_output()));
    }
}

} // namespace qoify::testing
