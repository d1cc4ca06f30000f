// Paths as users type them: non-ASCII names, Windows separators and drive
// letters.
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/sample_image.hpp"
#include "support/variants.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace qoify
