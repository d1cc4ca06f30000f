// What the qoify binary is expected to print, and the fixtures its runs
// are checked against.
#pragma once

#include "support/process.hpp"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qoify::testing {

inline constexpr const char* title_line = "qoify v0.1 (07/07/2024) - by the qoify developers";
// Stands for the line "Elapsed time: <n>ms" in expected output.
inline constexpr const char* elapsed_line = "<elapsed>";

// Checks standard output: the title, the hyphens, then `after_title`. An
// elapsed line must not claim more time than `wall_milliseconds`, the time
// measured around the whole run.
void expect_output_lines(const std::string& output, const std::vector<std::string>& after_title,
                         double wall_milliseconds);

// The same for a finished process, with its measured wall time.
void expect_output_lines(const process_result& result, const std::vector<std::string>& after_title);

// The lines after the title for converting the sample (sample_bitmap())
// saved as in.bmp.
[[nodiscard]] const std::vector<std::string>& sample_conversion_lines();

// Whether `text` matches `pattern`, in which '*' stands for any run of
// characters and everything else for itself.
[[nodiscard]] bool matches(std::string_view text, std::string_view pattern);

// The report for a failure: a newline, then one line.
[[nodiscard]] std::string failure_report(const std::string& kind, const std::string& message);

// The hint on standard error after every refused image: how to make a
// bitmap qoify takes.
inline constexpr const char* making_a_bitmap_hint =
    "qoify: hint: qoify reads uncompressed 24-bit BMP files; ImageMagick makes one with "
    "`convert 'in.png[0]' -alpha off -type TrueColor BMP3:out.bmp`, ffmpeg with `ffmpeg -i in.png -frames:v "
    "1 "
    "-pix_fmt bgr24 out.bmp`\n";

// The reason on standard error for a name that leads nowhere.
[[nodiscard]] std::string missing_name_hint(const std::string& name);

// An earlier output that a failed run must leave exactly as it was.
[[nodiscard]] const std::vector<std::uint8_t>& earlier_output();

// Runs qoify on `argument` from `folder` and expects the sample
// (sample_bitmap()) at that path converted into `output`, the messages
// naming the path as given.
void expect_sample_converted(const std::filesystem::path& folder, const std::string& argument,
                             const std::filesystem::path& output);

// A refused conversion of the sample saved as in.bmp in `folder`: the
// dimension line and no more on standard output, `report` on standard
// error, status 1, the folder's names as they were, and an earlier output
// (if one is there) unchanged.
void expect_sample_refused(const process_result& result, const std::filesystem::path& folder,
                           const std::set<std::string>& entries_before, const std::string& report);

} // namespace qoify::testing
