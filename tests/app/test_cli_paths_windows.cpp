// Paths in Windows' own syntax: backslashes and drive letters.
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/sample_image.hpp"

#include <gtest/gtest.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;

// Converts the same bitmap twice, first by a relative path with a backslash, then by its absolute
// path.
TEST(PathsWindows, BackslashesAndDriveLetters)
{
    const testing::temporary_directory folder;
    fs::create_directory(folder / "sub");
    testing::write_file(folder / "sub" / "in.bmp", testing::sample_bitmap());
    testing::expect_sample_converted(folder.path(), "sub\\in.bmp", folder / "sub" / "in.bmp.qoi");
    const fs::path absolute = fs::absolute(folder / "sub" / "in.bmp").make_preferred();
    const std::string absolute_text = testing::utf8(absolute.u8string());
    // Holds for a path such as C:\x, not for a network path, which starts with two backslashes.
    ASSERT_EQ(absolute_text[1], ':') << absolute_text;
    // Without this, the first run's output could pass for the second's.
    fs::remove(folder / "sub" / "in.bmp.qoi");
    testing::expect_sample_converted(folder.path(), absolute_text, folder / "sub" / "in.bmp.qoi");
}

} // namespace
} // namespace qoify
