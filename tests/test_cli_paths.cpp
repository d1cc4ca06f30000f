// Paths as users type them: non-ASCII names, Windows separators and drive
// letters, and an existing output that may not be written.
#include "support/bmp_builder.hpp"
#include "support/cli.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

std::string utf8(std::u8string_view text)
{
    return std::string(text.begin(), text.end());
}

// Runs qoify on `argument` from `folder` and expects a conversion of the
// small bitmap into `output`, the messages naming the path as given.
void expect_converted(const fs::path& folder, const std::string& argument, const fs::path& output)
{
    const auto result = testing::run_process(testing::qoify_binary(), {argument}, {.working_directory = folder});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result,
                                 {argument + " : 2 x 2 x 3", "Saving as " + argument + ".qoi", testing::elapsed_line});
    EXPECT_EQ(result.standard_error, "");
    ASSERT_TRUE(fs::exists(output)) << "no output for " << argument;
    EXPECT_EQ(testing::read_file(output), testing::sample_qoi());
}

TEST(Paths, NonAsciiNamesConvertAndPrintAsGiven)
{
    const testing::temporary_directory folder;
    const fs::path subfolder = folder.path() / fs::path(u8"café");
    fs::create_directory(subfolder);
    testing::write_file(subfolder / fs::path(u8"фото 1.bmp"), testing::sample_bitmap());
    expect_converted(folder.path(), utf8(u8"café/фото 1.bmp"), subfolder / fs::path(u8"фото 1.bmp.qoi"));
}

TEST(Paths, BackslashesAndDriveLettersOnWindows)
{
    if (!testing::on_windows) {
        GTEST_SKIP() << "backslashes and drive letters are Windows path syntax";
    }
    const testing::temporary_directory folder;
    fs::create_directory(folder / "sub");
    testing::write_file(folder / "sub" / "in.bmp", testing::sample_bitmap());
    expect_converted(folder.path(), "sub\\in.bmp", folder / "sub" / "in.bmp.qoi");
    const fs::path absolute = fs::absolute(folder / "sub" / "in.bmp").make_preferred();
    const std::string absolute_text = utf8(absolute.u8string());
    ASSERT_EQ(absolute_text[1], ':') << absolute_text;
    fs::remove(folder / "sub" / "in.bmp.qoi");
    expect_converted(folder.path(), absolute_text, folder / "sub" / "in.bmp.qoi");
}

// An existing output that the user may not write is refused, as opening it
// for writing would be; it is not replaced, and no temporary is left.
TEST(Paths, ReadOnlyExistingOutputIsRefusedAndKept)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "ro.bmp", testing::sample_bitmap());
    const bytes old_output(100, 0x42);
    testing::write_file(folder / "ro.bmp.qoi", old_output);
    testing::process_options options{.working_directory = folder.path()};
#if defined(_WIN32)
    // The read-only attribute.
    fs::permissions(folder / "ro.bmp.qoi", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#else
    // Root ignores permissions: run as nobody, in a folder anyone may write,
    // so that only the file's own protection stands in the way.
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
    }
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(folder / "ro.bmp.qoi", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    options.wrapper = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
#endif
    const auto result = testing::run_process(testing::qoify_binary(), {"ro.bmp"}, options);
    EXPECT_EQ(result.exit_status, 1);
    testing::expect_output_lines(result, {"ro.bmp : 2 x 2 x 3"});
    EXPECT_EQ(result.standard_error,
              testing::failure_report("file", "Cannot open file `ro.bmp.qoi' in mode `wb' (Permission denied)"));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"ro.bmp", "ro.bmp.qoi"}));
    EXPECT_EQ(testing::read_file(folder / "ro.bmp.qoi"), old_output);
    fs::permissions(folder / "ro.bmp.qoi", fs::perms::owner_write, fs::perm_options::add);
}

} // namespace
} // namespace qoify
