// Paths as users type them, on every system: non-ASCII names. Windows
// separators and drive letters: test_cli_paths_windows.cpp.
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/sample_image.hpp"

#include <gtest/gtest.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;

TEST(Paths, NonAsciiNamesConvertAndPrintAsGiven)
{
    const testing::temporary_directory folder;
    const fs::path subfolder = folder.path() / fs::path(u8"café");
    fs::create_directory(subfolder);
    testing::write_file(subfolder / fs::path(u8"фото 1.bmp"), testing::sample_bitmap());
    testing::expect_sample_converted(folder.path(), testing::utf8(u8"café/фото 1.bmp"),
                                     subfolder / fs::path(u8"фото 1.bmp.qoi"));
}

} // namespace
} // namespace qoify
