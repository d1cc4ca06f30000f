// The command line's cases that only POSIX systems can set up
// (cli_table.hpp): an empty argument list, symbolic links, any byte in a
// name, and the file system's limit on a name's length.
#include "app/cli_table.hpp"
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::cli_case;
using testing::elapsed_line;
using testing::failure_report;
using testing::file;
using testing::one_black_pixel_file;
using testing::one_black_pixel_qoi;

std::vector<cli_case> posix_cli_cases()
{
    const std::string description = "Converts an uncompressed bitmap to a QOI format image.";
    return {
        {.name = "empty_argument_list_prints_usage_as_qoify",
         .output_lines = {description, "Usage: qoify myfile.bmp"},
         .empty_argument_list = true},
        // Only "no such entry" is "Could not find": a name that cannot be
        // looked up exists as far as anyone can tell, and the reason is told.
        {.name = "symbolic_link_loop_is_unreachable",
         .setup = [](const fs::path& folder) { fs::create_symlink("loop.bmp", folder / "loop.bmp"); },
         .arguments = {"loop.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = failure_report(
             "file", "Cannot open file `loop.bmp' in mode `rb' (" +
                         std::make_error_code(std::errc::too_many_symbolic_link_levels).message() + ")"),
         .exit_status = 1},
        {.name = "path_longer_than_the_system_takes_is_unreachable",
         .arguments = {std::string(5000, 'a') + ".bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `a*.bmp' in mode `rb' (" +
                          std::make_error_code(std::errc::filename_too_long).message() + ")\n",
         .exit_status = 1},
        // A folder named with a trailing slash is still a folder at the open.
        {.name = "directory_with_a_trailing_slash_is_refused_at_open",
         .setup = [](const fs::path& folder) { fs::create_directory(folder / "photos"); },
         .arguments = {"photos/"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `photos/' in mode `rb' (" +
                          std::make_error_code(std::errc::is_a_directory).message() +
                          ")\nqoify: hint: photos/ is a folder;*\n",
         .exit_status = 1},
        {.name = "dangling_link_names_nothing",
         .setup = [](const fs::path& folder) { fs::create_symlink("gone.bmp", folder / "link.bmp"); },
         .arguments = {"link.bmp"},
         .output_lines = {"Could not find the file [link.bmp]..."},
         .error_pattern = testing::missing_name_hint("link.bmp"),
         .exit_status = 1},
        // Control characters in names reach the terminal escaped: C0 (an
        // escape sequence, a newline), DEL, C1 as UTF-8 and as a lone byte.
        // Other UTF-8 is printed as given.
        {.name = "control_characters_in_names_are_escaped",
         .arguments = {"\x1b]0;title\x07\x1b[2J\n\x1f \x7f\xc2\x9f\xc2\xa0\x9b\xc3\xa9-\x9f-\xa0-.bmp"},
         .output_lines = {"Could not find the file [\\x1b]0;title\\x07\\x1b[2J\\x0a\\x1f "
                          "\\x7f\\xc2\\x9f\xc2\xa0\\x9b\xc3\xa9-\\x9f-\xa0-.bmp]..."},
         .error_pattern = "qoify: hint: nothing is named *\n",
         .exit_status = 1},
        // And in failure reports.
        {.name = "control_characters_in_failure_reports_are_escaped",
         .setup = [](const fs::path& folder) { fs::create_directory(folder / "\x1b]0;x\x07.bmp"); },
         .arguments = {"\x1b]0;x\x07.bmp"},
         .output_lines = {"Exception caught opening input file!"},
         .error_pattern = "\nqoify: file error: Cannot open file `\\x1b]0;x\\x07.bmp' in mode `rb' (*)\n"
                          "qoify: hint: \\x1b]0;x\\x07.bmp is a folder;*\n",
         .exit_status = 1},
        // Also in the warning on standard error (the pixel is missing).
        {.name = "control_characters_in_saved_names_are_escaped",
         .setup = file("\x1b[31mred\n.bmp", testing::make_header_only_bmp(1, 1)),
         .arguments = {"\x1b[31mred\n.bmp"},
         .output_lines = {"\\x1b[31mred\\x0a.bmp : 1 x 1 x 3", "Saving as \\x1b[31mred\\x0a.bmp.qoi",
                          elapsed_line},
         .error_pattern =
             "qoify: warning: \\x1b[31mred\\x0a.bmp: the file ends early; 3 bytes of pixel data are "
             "missing and were read as 0\n",
         .output_file = "\x1b[31mred\n.bmp.qoi",
         .output_bytes = one_black_pixel_qoi()},
        // The output's name (the input's and 4 more bytes) is too long for
        // the file system: found before any pixel is read.
        {.name = "output_name_too_long",
         .setup = file(std::string(251, 'n') + ".bmp", one_black_pixel_file()),
         .arguments = {std::string(251, 'n') + ".bmp"},
         .output_lines = {std::string(251, 'n') + ".bmp : 1 x 1 x 3"},
         .error_pattern = failure_report("file", "Cannot open file `" + std::string(251, 'n') +
                                                     ".bmp.qoi' in mode `wb' (File name too long)"),
         .exit_status = 1},
        // A path through a regular file (as if it were a folder) names nothing.
        {.name = "path_through_a_file_names_nothing",
         .setup = file("in.bmp", one_black_pixel_file()),
         .arguments = {"in.bmp/x.bmp"},
         .output_lines = {"Could not find the file [in.bmp/x.bmp]..."},
         .error_pattern = "qoify: hint: nothing is named *\n",
         .exit_status = 1},
        // Bytes 80 to 9F after a byte that starts no UTF-8 sequence (C0,
        // C1, F5 to FF) are C1 controls on their own: escaped.
        {.name = "c1_bytes_after_invalid_utf8_leads_are_escaped",
         .arguments = {"\xc0\x80\xc1\x9f\xf5\x80\xff\x9b.bmp"},
         .output_lines = {"Could not find the file [\xc0\\x80\xc1\\x9f\xf5\\x80\xff\\x9b.bmp]..."},
         .error_pattern = "qoify: hint: nothing is named *\n",
         .exit_status = 1},
        // A lead byte whose next byte is itself a lead starts no sequence:
        // the C1 control that follows (C2 9B, a terminal's CSI) is escaped.
        {.name = "c1_control_after_a_broken_sequence_is_escaped",
         .arguments = {"\xe0\xc2\x9b.bmp"},
         .output_lines = {"Could not find the file [\xe0\\xc2\\x9b.bmp]..."},
         .error_pattern = "qoify: hint: nothing is named *\n",
         .exit_status = 1},
        // The four-byte sequences reach U+10FFFF, lead byte F4 included.
        {.name = "four_byte_utf8_up_to_the_last_plane_is_printed_whole",
         .arguments = {"\xf4\x80\x80\x80.bmp"},
         .output_lines = {"Could not find the file [\xf4\x80\x80\x80.bmp]..."},
         .error_pattern = "qoify: hint: nothing is named \xf4\x80\x80\x80.bmp *\n",
         .exit_status = 1},
        // The output is never the input itself, through whatever link:
        // the only copy of the bitmap would be replaced by its own QOI.
        {.name = "input_linked_to_its_own_output_is_refused",
         .setup =
             [](const fs::path& folder) {
                 testing::write_file(folder / "x.bmp.qoi", one_black_pixel_file());
                 fs::create_symlink("x.bmp.qoi", folder / "x.bmp");
             },
         .arguments = {"x.bmp"},
         .output_lines = {"x.bmp : 1 x 1 x 3"},
         .error_pattern =
             failure_report("file", "Cannot write file `x.bmp.qoi': it is the input file `x.bmp' itself"),
         .exit_status = 1},
        {.name = "input_hard_linked_to_its_own_output_is_refused",
         .setup =
             [](const fs::path& folder) {
                 testing::write_file(folder / "x.bmp", one_black_pixel_file());
                 fs::create_hard_link(folder / "x.bmp", folder / "x.bmp.qoi");
             },
         .arguments = {"x.bmp"},
         .output_lines = {"x.bmp : 1 x 1 x 3"},
         .error_pattern =
             failure_report("file", "Cannot write file `x.bmp.qoi': it is the input file `x.bmp' itself"),
         .exit_status = 1},
    };
}

class CommandLinePosix : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLinePosix, PrintsReportsAndWritesAsExpected)
{
    testing::expect_cli_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLinePosix, ::testing::ValuesIn(posix_cli_cases()),
                         [](const ::testing::TestParamInfo<cli_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qoify
