// The real qoify binary, run as a process in a fresh folder for each case:
// standard output line by line, the report on standard error, the exit
// status, and the output file (or its absence, with no temporary left).
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/sample_image.hpp"
#include "support/variants.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/qoi_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

using testing::elapsed_line;
using testing::failure_report;
using testing::folder_entries;
using testing::making_a_bitmap_hint;
using testing::matches;
using testing::qoify_binary;

bytes one_black_pixel_file()
{
    return testing::make_bmp({.width = 1, .height = 1}, bytes{0, 0, 0});
}

struct cli_case {
    const char* name = ""; // also the test's name: letters, digits and underscores
    std::function<void(const fs::path&)> setup = {};
    std::vector<std::string> arguments = {};
    std::vector<std::string> output_lines = {}; // after the title and the hyphens
    std::string error_pattern = {};             // all of standard error; '*' matches anything
    int exit_status = 0;
    std::string output_file = {};               // the file the run writes, if any
    std::optional<bytes> output_bytes = {};     // its exact content, when known
    testing::process_options options = {};
    bool empty_argument_list = false;
    bool posix_only = false; // needs an empty argument list or a file-size limit
};

void write_to(const fs::path& folder, const std::string& name, const bytes& data)
{
    testing::write_file(folder / name, data);
}

std::function<void(const fs::path&)> file(const std::string& name, bytes data)
{
    return [name, data = std::move(data)](const fs::path& folder) { write_to(folder, name, data); };
}

bytes header_only(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint32_t compression)
{
    bytes data = testing::make_header_only_bmp(width, height, bits, compression);
    data.resize(data.size() + 64, 0x33);
    return data;
}

bytes one_black_pixel_qoi()
{
    return {'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 1};
}

// A file that starts with another format's signature, then zeros: read as
// headers, it declares a 0 x 0 image of 0 bits per pixel.
bytes starting_with(std::string_view signature)
{
    bytes data(signature.begin(), signature.end());
    data.resize(64, 0);
    return data;
}

// Files that are not bitmaps at all: the hint names what they are, where
// their first bytes tell.
void add_not_a_bitmap_cases(std::vector<cli_case>& cases)
{
    struct other_file {
        const char* name;
        std::string_view signature;
        const char* what;
    };
    using namespace std::string_view_literals;
    const other_file others[] = {
        {"png_is_named", "\x89PNG\r\n\x1a\n"sv, ": it is a PNG image"},
        {"jpeg_is_named", "\xff\xd8\xff\xe0"sv, ": it is a JPEG image"},
        {"gif_is_named", "GIF89a"sv, ": it is a GIF image"},
        {"qoi_is_named", "qoif"sv, ": it is a QOI image"},
        {"webp_is_named", "RIFF\x10\0\0\0WEBPVP8 "sv, ": it is a WebP image"},
        {"tiff_is_named", "MM\0*"sv, ": it is a TIFF image"},
        {"unknown_signature_is_told", "<html>"sv, " (it does not start with \"BM\")"},
    };
    for (const other_file& other : others) {
        cases.push_back({.name = other.name,
                         .setup = file("picture.bmp", starting_with(other.signature)),
                         .arguments = {"picture.bmp"},
                         .output_lines = {"picture.bmp : 0 x 0 x 0", "Images should be 24bit colour."},
                         .error_pattern = std::string("qoify: hint: picture.bmp is not a BMP file") + other.what +
                                          "\n" + making_a_bitmap_hint,
                         .exit_status = 1});
    }
}

std::vector<cli_case> cli_cases()
{
    const std::string usage = "Usage: " + qoify_binary() + " myfile.bmp";
    const std::string description = "Converts an uncompressed bitmap to a QOI format image.";
    std::vector<cli_case> cases = {
        {.name = "no_argument_prints_usage", .output_lines = {description, usage}},
        {.name = "empty_argument_list_prints_usage_as_qoify",
         .output_lines = {description, "Usage: qoify myfile.bmp"},
         .empty_argument_list = true,
         .posix_only = true},
        {.name = "missing_file",
         .arguments = {"missing.bmp"},
         .output_lines = {"Could not find the file [missing.bmp]..."},
         .exit_status = 1},
        {.name = "one_ignored_argument_is_counted_in_the_singular",
         .setup = file("one.bmp", one_black_pixel_file()),
         .arguments = {"one.bmp", "two.bmp"},
         .output_lines = {"one.bmp : 1 x 1 x 3", "Saving as one.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: hint: 1 further argument was ignored: *\n",
         .output_file = "one.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        // qoify has no options: a missing name that looks like one gets a
        // hint; a file of that name is converted like any other.
        {.name = "missing_option_like_path_hints_there_are_no_options",
         .arguments = {"--help"},
         .output_lines = {"Could not find the file [--help]..."},
         .error_pattern = "qoify: hint: qoify takes no options; a file whose name starts with '-' is reached as "
                          "./--help\n",
         .exit_status = 1},
        {.name = "option_like_file_name_is_converted",
         .setup = file("-v.bmp", one_black_pixel_file()),
         .arguments = {"-v.bmp"},
         .output_lines = {"-v.bmp : 1 x 1 x 3", "Saving as -v.bmp.qoi", elapsed_line},
         .output_file = "-v.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "empty_path", .arguments = {""}, .output_lines = {"Could not find the file []..."}, .exit_status = 1},
        {.name = "invalid_name_counts_as_missing",
         .arguments = {"bad<name>|?.bmp"},
         .output_lines = {"Could not find the file [bad<name>|?.bmp]..."},
         .exit_status = 1},
        {.name = "directory_is_refused_at_open",
         .setup = [](const fs::path& folder) { fs::create_directory(folder / "folder.bmp"); },
         .arguments = {"folder.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `folder.bmp' in mode `rb' (*)\n",
         .exit_status = 1},
        // Only "no such entry" is "Could not find": a name that cannot be
        // looked up exists as far as anyone can tell, and the reason is told.
        {.name = "symbolic_link_loop_is_unreachable",
         .setup = [](const fs::path& folder) { fs::create_symlink("loop.bmp", folder / "loop.bmp"); },
         .arguments = {"loop.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = failure_report("file", "Cannot open file `loop.bmp' in mode `rb' (" +
                                                     std::make_error_code(std::errc::too_many_symbolic_link_levels).message() + ")"),
         .exit_status = 1,
         .posix_only = true},
        {.name = "path_longer_than_the_system_takes_is_unreachable",
         .arguments = {std::string(5000, 'a') + ".bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `a*.bmp' in mode `rb' (" +
                          std::make_error_code(std::errc::filename_too_long).message() + ")\n",
         .exit_status = 1,
         .posix_only = true},
        {.name = "dangling_link_names_nothing",
         .setup = [](const fs::path& folder) { fs::create_symlink("gone.bmp", folder / "link.bmp"); },
         .arguments = {"link.bmp"},
         .output_lines = {"Could not find the file [link.bmp]..."},
         .exit_status = 1,
         .posix_only = true},
        // Control characters in names reach the terminal escaped: C0 (an
        // escape sequence, a newline), DEL, C1 as UTF-8 and as a lone byte.
        // Other UTF-8 is printed as given.
        {.name = "control_characters_in_names_are_escaped",
         .arguments = {"\x1b]0;title\x07\x1b[2J\n\x1f \x7f\xc2\x9f\xc2\xa0\x9b\xc3\xa9-\x9f-\xa0-.bmp"},
         .output_lines = {"Could not find the file [\\x1b]0;title\\x07\\x1b[2J\\x0a\\x1f \\x7f\\xc2\\x9f\xc2\xa0\\x9b\xc3\xa9-\\x9f-\xa0-.bmp]..."},
         .exit_status = 1,
         .posix_only = true},
        // And in failure reports.
        {.name = "control_characters_in_failure_reports_are_escaped",
         .setup = [](const fs::path& folder) { fs::create_directory(folder / "\x1b]0;x\x07.bmp"); },
         .arguments = {"\x1b]0;x\x07.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `\\x1b]0;x\\x07.bmp' in mode `rb' (*)\n",
         .exit_status = 1,
         .posix_only = true},
        // Also in the warning on standard error (the pixel is missing).
        {.name = "control_characters_in_saved_names_are_escaped",
         .setup = file("\x1b[31mred\n.bmp", testing::make_header_only_bmp(1, 1)),
         .arguments = {"\x1b[31mred\n.bmp"},
         .output_lines = {"\\x1b[31mred\\x0a.bmp : 1 x 1 x 3", "Saving as \\x1b[31mred\\x0a.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: warning: \\x1b[31mred\\x0a.bmp: the file ends early; 3 bytes of pixel data are "
                          "missing and were read as 0\n",
         .output_file = "\x1b[31mred\n.bmp.qoi",
         .output_bytes = one_black_pixel_qoi(),
         .posix_only = true},
        {.name = "bits_32_are_refused",
         .setup = file("deep.bmp", header_only(2, 2, 32, 0)),
         .arguments = {"deep.bmp"},
         .output_lines = {"deep.bmp : 2 x 2 x 4", "Images should be 24bit colour."},
         .error_pattern = making_a_bitmap_hint,
         .exit_status = 1},
        {.name = "compressed_24_bit_is_refused",
         .setup = file("rle.bmp", header_only(2, 2, 24, 1)),
         .arguments = {"rle.bmp"},
         .output_lines = {"rle.bmp : 2 x 2 x 3", "Images should be uncompressed (raw)."},
         .error_pattern = making_a_bitmap_hint,
         .exit_status = 1},
        {.name = "compressed_8_bit_gets_both_refusals",
         .setup = file("rle8.bmp", header_only(2, 2, 8, 1)),
         .arguments = {"rle8.bmp"},
         .output_lines = {"rle8.bmp : 2 x 2 x 1", "Images should be uncompressed (raw).",
                          "Images should be 24bit colour."},
         .error_pattern = making_a_bitmap_hint,
         .exit_status = 1},
        {.name = "empty_file_reads_as_zeros",
         .setup = file("empty.bmp", {}),
         .arguments = {"empty.bmp"},
         .output_lines = {"empty.bmp : 0 x 0 x 0", "Images should be 24bit colour."},
         .error_pattern = std::string("qoify: hint: empty.bmp is empty, not a BMP file\n") + making_a_bitmap_hint,
         .exit_status = 1},
        {.name = "one_black_pixel",
         .setup = file("one.bmp", one_black_pixel_file()),
         .arguments = {"one.bmp"},
         .output_lines = {"one.bmp : 1 x 1 x 3", "Saving as one.bmp.qoi", elapsed_line},
         .output_file = "one.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "only_the_first_path_is_converted",
         .setup = file("one.bmp", one_black_pixel_file()),
         .arguments = {"one.bmp", "missing.bmp", "--help"},
         .output_lines = {"one.bmp : 1 x 1 x 3", "Saving as one.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: hint: 2 further arguments were ignored: qoify converts one file a run; "
                          "to convert many: for *.bmp*qoify*\n",
         .output_file = "one.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "existing_output_is_replaced",
         .setup =
             [](const fs::path& folder) {
                 write_to(folder, "one.bmp", one_black_pixel_file());
                 write_to(folder, "one.bmp.qoi", testing::earlier_output());
             },
         .arguments = {"one.bmp"},
         .output_lines = {"one.bmp : 1 x 1 x 3", "Saving as one.bmp.qoi", elapsed_line},
         .output_file = "one.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "top_down_rows_are_converted_with_the_positive_height",
         .setup = file("down.bmp", testing::make_bmp({.width = 1, .height = 2, .top_down = true},
                                                     bytes{0, 0, 0xFF, 0, 0, 0xFF})),
         .arguments = {"down.bmp"},
         .output_lines = {"down.bmp : 1 x 2 x 3", "Saving as down.bmp.qoi", elapsed_line},
         .output_file = "down.bmp.qoi",
         .output_bytes = bytes{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 2, 3, 0, 0x5A, 0xC0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {.name = "width_0_gives_an_empty_image",
         .setup = file("empty_row.bmp", testing::make_header_only_bmp(0, 3)),
         .arguments = {"empty_row.bmp"},
         .output_lines = {"empty_row.bmp : 0 x 3 x 3", "Saving as empty_row.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: warning: empty_row.bmp: the image has no pixels (0 x 3); the QOI format's "
                          "reference decoder and ffmpeg refuse empty images\n",
         .output_file = "empty_row.bmp.qoi",
         .output_bytes = bytes{'q', 'o', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {.name = "truncated_pixel_data_is_converted_with_a_warning",
         .setup = file("short.bmp", testing::make_header_only_bmp(2, 2)),
         .arguments = {"short.bmp"},
         .output_lines = {"short.bmp : 2 x 2 x 3", "Saving as short.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: warning: short.bmp: the file ends early; 12 bytes of pixel data "
                          "are missing and were read as 0\n",
         .output_file = "short.bmp.qoi",
         .output_bytes = bytes{'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 3, 0, 0xC3, 0, 0, 0, 0, 0, 0, 0, 1}},
        {.name = "oversized_image_is_an_allocation_failure",
         .setup = file("huge.bmp", testing::make_header_only_bmp(65536, 65536)),
         .arguments = {"huge.bmp"},
         .output_lines = {"huge.bmp : 65536 x 65536 x 3"},
         .error_pattern = failure_report("memory", "Memory allocation failed"),
         .exit_status = 1},
        {.name = "output_name_taken_by_a_directory",
         .setup =
             [](const fs::path& folder) {
                 write_to(folder, "one.bmp", one_black_pixel_file());
                 fs::create_directory(folder / "one.bmp.qoi");
             },
         .arguments = {"one.bmp"},
         .output_lines = {"one.bmp : 1 x 1 x 3"},
         .error_pattern = failure_report("file", "Cannot open file `one.bmp.qoi' in mode `wb' (Is a directory)"),
         .exit_status = 1},
        // The output's name (the input's and 4 more bytes) is too long for
        // the file system: found before any pixel is read.
        {.name = "output_name_too_long",
         .setup = file(std::string(251, 'n') + ".bmp", one_black_pixel_file()),
         .arguments = {std::string(251, 'n') + ".bmp"},
         .output_lines = {std::string(251, 'n') + ".bmp : 1 x 1 x 3"},
         .error_pattern = failure_report("file", "Cannot open file `" + std::string(251, 'n') +
                                                     ".bmp.qoi' in mode `wb' (File name too long)"),
         .exit_status = 1,
         .posix_only = true},
    };
    add_not_a_bitmap_cases(cases);
    return cases;
}

void PrintTo(const cli_case& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, PrintsReportsAndWritesAsExpected)
{
    const cli_case& c = GetParam();
    if (c.posix_only && testing::on_windows) {
        GTEST_SKIP() << "needs an empty argument list or a file-size limit, which Windows does not offer";
    }
    const testing::temporary_directory folder;
    if (c.setup) {
        c.setup(folder.path());
    }
    std::map<std::string, bytes> files_before;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (fs::is_regular_file(entry.symlink_status())) {
            files_before[entry.path().filename().string()] = testing::read_file(entry.path());
        }
    }
    std::set<std::string> want_entries = folder_entries(folder.path());

    testing::process_options options = c.options;
    options.working_directory = folder.path();
    options.empty_argument_list = c.empty_argument_list;
    const testing::process_result result = testing::run_process(qoify_binary(), c.arguments, options);

    EXPECT_EQ(result.exit_status, c.exit_status);
    testing::expect_output_lines(result, c.output_lines);
    EXPECT_TRUE(matches(result.standard_error, c.error_pattern))
        << "have stderr: " << result.standard_error << "\nwant pattern: " << c.error_pattern;
    if (!c.output_file.empty()) {
        want_entries.insert(c.output_file);
    }
    EXPECT_EQ(folder_entries(folder.path()), want_entries) << "no temporary or unexpected file may be left";
    if (c.output_bytes) {
        EXPECT_EQ(testing::read_file(folder / c.output_file), *c.output_bytes);
    }
    for (const auto& [name, content] : files_before) {
        if (name != c.output_file) {
            EXPECT_EQ(testing::read_file(folder / name), content) << name << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<cli_case>& info) { return std::string(info.param.name); });

// Every case above checks that the elapsed time claims no more than the
// run took. Nor may it claim much less: it covers the conversion, which
// here takes most of the run.
TEST(ElapsedTime, CoversTheConversion)
{
    const testing::temporary_directory folder;
    write_to(folder.path(), "one.bmp", one_black_pixel_file());
    write_to(folder.path(), "big.bmp", testing::make_header_only_bmp(20000, 20000));
    double startup_milliseconds = 1e9; // a run that converts next to nothing
    for (int run = 0; run < 3; ++run) {
        const auto tiny = testing::run_process(qoify_binary(), {"one.bmp"}, {.working_directory = folder.path()});
        startup_milliseconds = std::min(startup_milliseconds, tiny.wall_milliseconds);
    }
    const auto big = testing::run_process(qoify_binary(), {"big.bmp"}, {.working_directory = folder.path()});
    ASSERT_EQ(big.exit_status, 0) << big.standard_error;
    const std::string prefix = "\nElapsed time: ";
    const std::size_t at = big.standard_output.find(prefix);
    ASSERT_NE(at, std::string::npos) << big.standard_output;
    const double elapsed = std::stod(big.standard_output.substr(at + prefix.size()));
    EXPECT_GE(elapsed, (big.wall_milliseconds - startup_milliseconds) / 2)
        << "run " << big.wall_milliseconds << " ms, start-up " << startup_milliseconds << " ms";
}

} // namespace
} // namespace qoify
