// The real binary against a table of hostile headers: each is refused or
// converted as decided, in memory bounded by the data rather than the
// header. (Inputs that cannot be read: test_input_files_posix.cpp.)
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/hostile_bmps.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

namespace qoify::testing {
// Names the case in test output instead of dumping its bytes.
void PrintTo(const hostile_bmp& bmp, std::ostream* out)
{
    *out << bmp.name;
}
} // namespace qoify::testing

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::hostile_outcome;

class HostileHeaders : public ::testing::TestWithParam<testing::hostile_bmp> {};

// The peak memory of converting a one-pixel image: the runtime's own share,
// which matters where a sanitizer or wine runs the program.
std::uint64_t runtime_peak_kib()
{
    static const std::uint64_t peak = [] {
        const testing::temporary_directory folder;
        testing::write_file(folder / "tiny.bmp",
                            testing::make_bmp({.width = 1, .height = 1}, bytes{1, 2, 3}));
        return testing::run_process(testing::qoify_binary(), {"tiny.bmp"},
                                    {.working_directory = folder.path()})
            .peak_resident_kib;
    }();
    return peak;
}

// Headers may declare anything, so memory must follow the data, not the
// header: peak memory stays within twice the input and output sizes plus
// 16 MiB, plus the runtime's own (which a sanitizer or wine makes large).
void expect_memory_bounded_by_the_files(const testing::process_result& result, const fs::path& input,
                                        const fs::path& output)
{
    const std::uint64_t bound_kib =
        (2 * (fs::file_size(input) + fs::file_size(output)) + 16 * 1024 * 1024) / 1024 + runtime_peak_kib();
    EXPECT_LE(result.peak_resident_kib, bound_kib);
}

std::string truncation_warning(const std::string& name, std::uint64_t missing)
{
    if (missing == 0) {
        return "";
    }
    const std::string count =
        missing == 1 ? "1 byte of pixel data is missing and was read as 0"
                     : std::to_string(missing) + " bytes of pixel data are missing and were read as 0";
    return "qoify: warning: " + name + ": the file ends early; " + count + "\n";
}

std::string readers_warning(const std::string& name, const testing::hostile_bmp& bmp)
{
    const std::string size = std::to_string(bmp.width) + " x " + std::to_string(bmp.height);
    if (bmp.width == 0 || bmp.height == 0) {
        return "qoify: warning: " + name + ": the image has no pixels (" + size +
               "); the QOI format's reference decoder and ffmpeg refuse empty images\n";
    }
    if (bmp.refusing_readers.empty()) {
        return "";
    }
    return "qoify: warning: " + name + ": the image has " +
           std::to_string(std::uint64_t{bmp.width} * bmp.height) + " pixels (" + std::to_string(bmp.width) +
           " x " + std::to_string(bmp.height) + "); " + bmp.refusing_readers + " images this large\n";
}

// A refused file too short to hold "BM" was never a bitmap, and is told so.
std::string signature_hint(const std::string& name, const testing::bytes& file)
{
    if (file.empty()) {
        return "qoify: hint: " + name + " is empty, not a BMP file\n";
    }
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        return "qoify: hint: " + name + " is not a BMP file (it does not start with \"BM\")\n";
    }
    return "";
}

TEST_P(HostileHeaders, GetTheirDecidedOutcome)
{
    const testing::hostile_bmp& bmp = GetParam();
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", bmp.file);
    const auto result =
        testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});

    std::vector<std::string> lines{"in.bmp : " + bmp.dimensions};
    std::set<std::string> entries{"in.bmp"};
    switch (bmp.outcome) {
    case hostile_outcome::converted:
        lines.insert(lines.end(), {"Saving as in.bmp.qoi", testing::elapsed_line});
        entries.insert("in.bmp.qoi");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_error,
                  truncation_warning("in.bmp", bmp.missing_bytes) + readers_warning("in.bmp", bmp));
        break;
    case hostile_outcome::refused:
        lines.insert(lines.end(), bmp.refusals.begin(), bmp.refusals.end());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_error, signature_hint("in.bmp", bmp.file) + testing::making_a_bitmap_hint);
        break;
    case hostile_outcome::too_large:
        EXPECT_EQ(result.exit_status, 1);
        // The report is the program's own; the hint says it is qoify's limit.
        EXPECT_TRUE(testing::matches(
            result.standard_error, testing::failure_report("memory", "Memory allocation failed") +
                                       "qoify: hint: the image is * pixels); qoify converts images of up to "
                                       "536,870,906 pixels, whose buffers stay below 2 GiB, whatever memory "
                                       "is free\n"))
            << result.standard_error;
        break;
    }
    testing::expect_output_lines(result, lines);
    EXPECT_EQ(testing::folder_entries(folder.path()), entries)
        << "no temporary or unexpected file may be left";
    if (bmp.outcome == hostile_outcome::converted) {
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::expected_qoi_file(bmp)));
        expect_memory_bounded_by_the_files(result, folder / "in.bmp", folder / "in.bmp.qoi");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileHeaders, ::testing::ValuesIn(testing::hostile_bmps()),
                         [](const ::testing::TestParamInfo<testing::hostile_bmp>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace qoify
