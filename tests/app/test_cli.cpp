// The command line's cases on every system (cli_table.hpp): usage, names
// that are missing or cannot be opened, hints, refusals and conversions.
// Hostile headers have their own table (test_cli_hostile.cpp).
#include "app/cli_table.hpp"
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::cli_case;
using testing::elapsed_line;
using testing::failure_report;
using testing::file;
using testing::making_a_bitmap_hint;
using testing::one_black_pixel_file;
using testing::one_black_pixel_qoi;
using testing::qoify_binary;

// For set-ups that put more than one thing in the folder, and for the timing test.
void write_to(const fs::path& folder, const std::string& name, const bytes& data)
{
    testing::write_file(folder / name, data);
}

bytes header_only(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint32_t compression)
{
    bytes data = testing::make_header_only_bmp(width, height, bits, compression);
    // The 64 bytes of 0x33 give the file something after its headers, so the refusals expected
    // come from the bit count and compression passed in, not from a file that ends too soon.
    data.resize(data.size() + 64, 0x33);
    return data;
}

// A file that starts with another format's signature, then zeros: read as
// headers, it declares a 0 x 0 image of 0 bits per pixel.
bytes starting_with(std::string_view signature)
{
    bytes data(signature.begin(), signature.end());
    // Pads to 64 bytes, which would cut a longer signature; those used here have 16 at most. In a
    // BMP the width starts at offset 18, so they end before it, and width, height, bit count and
    // compression read as 0. `GIF89a` becomes 6 bytes and 58 zeros.
    data.resize(64, 0);
    return data;
}

// Files that are not bitmaps at all: the hint names what they are, where
// their first bytes tell.
void add_not_a_bitmap_cases(std::vector<cli_case>& cases)
{
    struct other_file {
        const char* name;
        // A view with its own length, since several signatures hold zero bytes: as a plain C
        // string the QOI header would end after `qoif`, 4 bytes instead of 14. New rows need the
        // sv suffix for the same reason.
        std::string_view signature;
        const char* what;
    };
    using namespace std::string_view_literals;
    // In the three full `qoif` rows, bytes 12 and 13 are the channels and the colour space: 4 and
    // 1 are named as QOI, 5 and 0 fail by the channels alone, 3 and 2 by the colour space alone.
    // The `qoify` text is 7 bytes long, so its byte 12 is padding, and 0 channels is no QOI header
    // either.
    const other_file others[] = {
        {"png_is_named", "\x89PNG\r\n\x1a\n"sv, ": it is a PNG image"},
        {"jpeg_is_named", "\xff\xd8\xff\xe0"sv, ": it is a JPEG image"},
        {"gif_is_named", "GIF89a"sv, ": it is a GIF image"},
        {"qoi_is_named", "qoif\0\0\0\x01\0\0\0\x01\x04\x01"sv, ": it is a QOI image"},
        // Text can start with "qoif" too: a QOI header has 3 or 4
        // channels and colour space 0 or 1.
        {"qoif_text_is_not_named", "qoify\r\n"sv, " (it does not start with \"BM\")"},
        {"qoif_with_five_channels_is_not_named", "qoif\0\0\0\x01\0\0\0\x01\x05\0"sv,
         " (it does not start with \"BM\")"},
        {"qoif_with_colour_space_2_is_not_named", "qoif\0\0\0\x01\0\0\0\x01\x03\x02"sv,
         " (it does not start with \"BM\")"},
        {"webp_is_named", "RIFF\x10\0\0\0WEBPVP8 "sv, ": it is a WebP image"},
        {"tiff_is_named", "MM\0*"sv, ": it is a TIFF image"},
        {"unknown_signature_is_told", "<html>"sv, " (it does not start with \"BM\")"},
    };
    for (const other_file& other : others) {
        // The compression reads as 0 too, so the refusal of compressed files is not expected here,
        // unlike for `rle8.bmp`. No output file is named, so the run must leave none.
        cases.push_back({.name = other.name,
                         .setup = file("picture.bmp", starting_with(other.signature)),
                         .arguments = {"picture.bmp"},
                         .output_lines = {"picture.bmp : 0 x 0 x 0", "Images should be 24bit colour."},
                         .error_pattern = std::string("qoify: hint: picture.bmp is not a BMP file") +
                                          other.what + "\n" + making_a_bitmap_hint,
                         .exit_status = 1});
    }
}

// The hint for a missing name that looks like an option.
std::string no_options_hint(const std::string& reachable_as)
{
    // The `*` is the error pattern's wildcard, so where the hint points the user is left
    // unchecked. The final newline is part of the text, which lets another hint be appended, as
    // the case with `-x` and `-x.bmp` does.
    return "qoify: hint: qoify takes no options: run it without arguments for its usage, and see *; a file "
           "whose name starts with '-' is reached as " +
           reachable_as + "\n";
}

// A field left out keeps its default, and the defaults are checked too: exit status 0, and an
// empty error pattern, which stands for an empty standard error. A refusal must therefore set the
// status to 1, while a conversion that merely warns or hints sets the pattern alone. The set-ups
// are stored as functions and get their folder when a case runs.
std::vector<cli_case> cli_cases()
{
    const std::string usage = "Usage: " + testing::usage_name_of(qoify_binary()) + " myfile.bmp";
    const std::string description = "Converts an uncompressed bitmap to a QOI format image.";
    // Two outputs below can be worked out by hand from the QOI format, whose encoder starts from a
    // black pixel. The top-down case has two red pixels: 0x5A is 01 01 10 10 in bits, a difference
    // of -1 in red (0 wraps to 255) and 0 in green and blue, and 0xC0 repeats that pixel once. The
    // truncated 2 x 2 case is all black, so 0xC3 is a run of 4, stored as 3. Its 12 missing bytes
    // are 2 x 2 x 3: the rows' padding is not counted.
    std::vector<cli_case> cases = {
        {.name = "no_argument_prints_usage", .output_lines = {description, usage}},
        {.name = "missing_file",
         .arguments = {"missing.bmp"},
         .output_lines = {"Could not find the file [missing.bmp]..."},
         .error_pattern = testing::missing_name_hint("missing.bmp"),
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
         .error_pattern = no_options_hint("./--help"),
         .exit_status = 1},
        {.name = "single_dash_option_gets_the_same_hint",
         .arguments = {"-x.bmp"},
         .output_lines = {"Could not find the file [-x.bmp]..."},
         .error_pattern = no_options_hint("./-x.bmp"),
         .exit_status = 1},
        // A name that ends in a complete multi-byte character is printed whole.
        {.name = "option_like_name_ending_in_utf8_is_printed_whole",
         .arguments = {"-\xe2\x82\xac"},
         .output_lines = {"Could not find the file [-\xe2\x82\xac]..."},
         .error_pattern = no_options_hint("./-\xe2\x82\xac"),
         .exit_status = 1},
        // The argument after `--` is the one meant: it is not counted as
        // ignored, and the hint gives the command that reaches it.
        {.name = "double_dash_is_not_needed",
         .arguments = {"--", "-in.bmp"},
         .output_lines = {"Could not find the file [--]..."},
         .error_pattern = "qoify: hint: qoify takes no options, so no `--` goes before the name: run "
                          "`qoify ./-in.bmp`\n",
         .exit_status = 1},
        {.name = "single_dash_is_not_standard_input",
         .arguments = {"-"},
         .output_lines = {"Could not find the file [-]..."},
         .error_pattern =
             "qoify: hint: qoify does not read standard input: save the bitmap to a file and give "
             "its name (a file named - is reached as ./-)\n",
         .exit_status = 1},
        // The hint's command must reach a name starting with '-' too.
        {.name = "missing_extension_of_an_option_like_name_is_hinted_reachably",
         .setup = file("-x.bmp", one_black_pixel_file()),
         .arguments = {"-x"},
         .output_lines = {"Could not find the file [-x]..."},
         .error_pattern = no_options_hint("./-x") + "qoify: hint: there is -x.bmp: run qoify ./-x.bmp\n",
         .exit_status = 1},
        {.name = "option_like_file_name_is_converted",
         .setup = file("-v.bmp", one_black_pixel_file()),
         .arguments = {"-v.bmp"},
         .output_lines = {"-v.bmp : 1 x 1 x 3", "Saving as -v.bmp.qoi", elapsed_line},
         .output_file = "-v.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "missing_extension_is_hinted",
         .setup = file("photo.bmp", one_black_pixel_file()),
         .arguments = {"photo"},
         .output_lines = {"Could not find the file [photo]..."},
         .error_pattern = "qoify: hint: there is photo.bmp: run qoify photo.bmp\n",
         .exit_status = 1},
        // An empty name is not a name left without its extension, even
        // beside a file called ".bmp".
        {.name = "empty_path",
         .setup = file(".bmp", one_black_pixel_file()),
         .arguments = {""},
         .output_lines = {"Could not find the file []..."},
         .error_pattern = "qoify: hint: the name is empty: give the bitmap's name, as in `qoify photo.bmp`\n",
         .exit_status = 1},
        {.name = "invalid_name_counts_as_missing",
         .arguments = {"bad<name>|?.bmp"},
         .output_lines = {"Could not find the file [bad<name>|?.bmp]..."},
         .error_pattern = testing::missing_name_hint("bad<name>|?.bmp"),
         .exit_status = 1},
        {.name = "directory_is_refused_at_open",
         .setup = [](const fs::path& folder) { fs::create_directory(folder / "folder.bmp"); },
         .arguments = {"folder.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `folder.bmp' in mode `rb' (*)\n"
                          "qoify: hint: folder.bmp is a folder; qoify converts one file at a time; for the "
                          "bitmaps in it, go into it and run *qoify*\n",
         .exit_status = 1},
        {.name = "compressed_8_bit_gets_both_refusals",
         .setup = file("rle8.bmp", header_only(2, 2, 8, 1)),
         .arguments = {"rle8.bmp"},
         .output_lines = {"rle8.bmp : 2 x 2 x 1", "Images should be uncompressed (raw).",
                          "Images should be 24bit colour."},
         .error_pattern = making_a_bitmap_hint,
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
         .error_pattern = "qoify: hint: 2 further arguments were ignored: qoify converts one file at a time; "
                          "to convert many: for *.bmp*qoify*\n",
         .output_file = "one.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        {.name = "existing_output_is_replaced",
         .setup =
             [](const fs::path& folder) {
                 write_to(folder, "one.bmp", one_black_pixel_file());
                 // The case gives the exact bytes expected, so a run that kept this earlier
                 // content, or left part of it after the new data, fails.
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
         .output_bytes =
             bytes{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 2, 3, 0, 0x5A, 0xC0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {.name = "truncated_pixel_data_is_converted_with_a_warning",
         .setup = file("short.bmp", testing::make_header_only_bmp(2, 2)),
         .arguments = {"short.bmp"},
         .output_lines = {"short.bmp : 2 x 2 x 3", "Saving as short.bmp.qoi", elapsed_line},
         .error_pattern = "qoify: warning: short.bmp: the file ends early; 12 bytes of pixel data "
                          "are missing and were read as 0\n",
         .output_file = "short.bmp.qoi",
         .output_bytes =
             bytes{'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 3, 0, 0xC3, 0, 0, 0, 0, 0, 0, 0, 1}},
        {.name = "output_name_taken_by_a_directory",
         .setup =
             [](const fs::path& folder) {
                 write_to(folder, "one.bmp", one_black_pixel_file());
                 // The size line is still expected but `Saving as` is not, so the failure must
                 // come before saving is announced. On Windows the replacing file looks for a
                 // folder itself and raises EISDIR, so that the reason can be the same on every
                 // system.
                 fs::create_directory(folder / "one.bmp.qoi");
             },
         .arguments = {"one.bmp"},
         .output_lines = {"one.bmp : 1 x 1 x 3"},
         .error_pattern =
             failure_report("file", "Cannot open file `one.bmp.qoi' in mode `wb' (Is a directory)"),
         .exit_status = 1},
    };
    add_not_a_bitmap_cases(cases);
    return cases;
}

class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, PrintsReportsAndWritesAsExpected)
{
    testing::expect_cli_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<cli_case>& info) {
                             // Names the test after its case, as in
                             // `Cases/CommandLine.PrintsReportsAndWritesAsExpected/empty_path`,
                             // instead of by number. GoogleTest refuses a name used twice in the
                             // table, so a copied case must be renamed.
                             return std::string(info.param.name);
                         });

// Every case above checks that the elapsed time claims no more than the
// run took. Nor may it claim much less: it covers the conversion, which
// here takes most of the run.
TEST(ElapsedTime, CoversTheConversion)
{
    const testing::temporary_directory folder;
    write_to(folder.path(), "one.bmp", one_black_pixel_file());
    // 20000 x 20000 pixels of 3 bytes are 1.2 GB of pixel data, but the file holds its headers
    // alone: missing pixels are read as 0, so the conversion is long while the set-up writes
    // almost nothing.
    write_to(folder.path(), "big.bmp", testing::make_header_only_bmp(20000, 20000));
    double startup_milliseconds = 1e9; // a run that converts next to nothing
    // The smallest of three runs counts. One slowed by the system would raise the estimate, which
    // is subtracted below, and so lower the bound and weaken the test.
    for (int run = 0; run < 3; ++run) {
        const auto tiny =
            testing::run_process(qoify_binary(), {"one.bmp"}, {.working_directory = folder.path()});
        startup_milliseconds = std::min(startup_milliseconds, tiny.wall_milliseconds);
    }
    const auto big = testing::run_process(qoify_binary(), {"big.bmp"}, {.working_directory = folder.path()});
    ASSERT_EQ(big.exit_status, 0) << big.standard_error;
    // The leading newline ties the match to the start of a line.
    const std::string prefix = "\nElapsed time: ";
    const std::size_t at = big.standard_output.find(prefix);
    // Has to stop the test: npos plus the prefix's 15 characters wraps round to 14, and the number
    // would be read from unrelated text.
    ASSERT_NE(at, std::string::npos) << big.standard_output;
    // stod stops at the first character that is not part of the number, so the rest of the output
    // need not be cut off.
    const double elapsed = std::stod(big.standard_output.substr(at + prefix.size()));
    // Half leaves room for work outside the timed part and for uneven runs. With a run of 3000 ms
    // and a start-up of 20 ms, at least 1490 ms must be claimed.
    EXPECT_GE(elapsed, (big.wall_milliseconds - startup_milliseconds) / 2)
        << "run " << big.wall_milliseconds << " ms, start-up " << startup_milliseconds << " ms";
}

} // namespace
} // namespace qoify
