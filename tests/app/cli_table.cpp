/*
 * Runs one case from start to end: the setup fills a fresh folder, its contents are recorded, the
 * binary runs there, and the outcome is compared with both the case and the record. The record
 * must be taken after the setup and before the run, as it is what separates the run's changes from
 * the files put there.
 */
#include "app/cli_table.hpp"

#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qoify::testing {

namespace fs = std::filesystem;

void expect_cli_case(const cli_case& c)
{
    const temporary_directory folder;
    if (c.setup) {
        c.setup(folder.path());
    }
    std::map<std::string, bytes> files_before;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (fs::is_regular_file(entry.symlink_status())) {
            files_before[entry.path().filename().string()] = read_file(entry.path());
        }
    }
    std::set<std::string> want_entries = folder_entries(folder.path());

    const process_result result =
        run_process(qoify_binary(), c.arguments,
                    {.working_directory = folder.path(), .empty_argument_list = c.empty_argument_list});

    EXPECT_EQ(result.exit_status, c.exit_status);
    expect_output_lines(result, c.output_lines);
    EXPECT_TRUE(matches(result.standard_error, c.error_pattern))
        << "have stderr: " << result.standard_error << "\nwant pattern: " << c.error_pattern;
    if (!c.output_file.empty()) {
        // Inserting into a set changes nothing when the setup already made this file, so replacing
        // an output and creating one pass the same comparison.
        want_entries.insert(c.output_file);
    }
    EXPECT_EQ(folder_entries(folder.path()), want_entries) << "no temporary or unexpected file may be left";
    if (c.output_bytes) {
        EXPECT_EQ(read_file(folder / c.output_file), *c.output_bytes);
    }
    for (const auto& [name, content] : files_before) {
        if (name != c.output_file) {
            EXPECT_EQ(read_file(folder / name), content) << name << " changed";
        }
    }
}

void PrintTo(const cli_case& c, std::ostream* out)
{
    *out << c.name;
}

std::function<void(const fs::path&)> file(const std::string& name, bytes data)
{
    return [name, data = std::move(data)](const fs::path& folder) { write_file(folder / name, data); };
}

bytes one_black_pixel_file()
{
    return make_bmp({.width = 1, .height = 1}, bytes{0, 0, 0});
}

bytes one_black_pixel_qoi()
{
    // After the 14-byte header, 0xC0 is a run of one pixel: QOI starts from opaque black, so a
    // black first pixel repeats it. Seven zeros and a 1 end the stream.
    return {'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 1};
}

} // namespace qoify::testing
