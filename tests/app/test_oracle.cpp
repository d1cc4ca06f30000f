// ffmpeg as an independent oracle: its QOI encoder makes the standard chunk
// choices, so its file must equal qoify's byte for byte, and its decoder
// must read qoify's file back to the bitmap's pixels. Skipped, visibly,
// where ffmpeg is not installed.
#include "support/bmp_builder.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include "qoi/qoi_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

bool run_ffmpeg(const fs::path& folder, const std::string& arguments)
{
    const std::string command =
        "cd '" + folder.string() + "' && ffmpeg -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

struct oracle_case {
    testing::image_class kind;
    std::uint32_t width, height;
    bool top_down;
    std::uint32_t pixel_offset;
};

TEST(FfmpegOracle, QoifyFilesEqualFfmpegsAndDecodeToTheBitmapsPixels)
{
    if (!testing::program_available("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    using testing::image_class;
    std::vector<oracle_case> cases;
    for (const auto kind : testing::all_image_classes) {
        cases.push_back({kind, 1, 1, false, 54});
        cases.push_back({kind, 203, 67, false, 54});
    }
    cases.push_back({image_class::photo, 64, 33, true, 54});
    cases.push_back({image_class::screenshot, 7, 5, false, 138});
    cases.push_back({image_class::flat_runs, 640, 480, false, 54});

    for (const oracle_case& c : cases) {
        const std::string name = std::string(image_class_name(c.kind)) + " " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + (c.top_down ? " top-down" : "");
        const testing::temporary_directory folder;
        const bytes pixels = testing::make_image(c.kind, c.width, c.height, c.width);
        testing::write_file(folder / "in.bmp", testing::make_bmp({.width = c.width,
                                                                  .height = c.height,
                                                                  .top_down = c.top_down,
                                                                  .pixel_offset = c.pixel_offset},
                                                                 pixels));
        const auto result =
            testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});
        ASSERT_EQ(result.exit_status, 0) << name << ": " << result.standard_error;
        // One ffmpeg run encodes the bitmap and decodes qoify's file.
        ASSERT_TRUE(run_ffmpeg(folder.path(), "-i in.bmp -i in.bmp.qoi -map 0 ffmpeg.qoi "
                                              "-map 1 -f rawvideo -pix_fmt bgr24 decoded.raw"))
            << name;
        EXPECT_TRUE(testing::read_file(folder / "in.bmp.qoi") == testing::read_file(folder / "ffmpeg.qoi"))
            << name << ": qoify's file differs from ffmpeg's";
        EXPECT_TRUE(testing::read_file(folder / "decoded.raw") == pixels) << name << ": pixels differ";
    }
}

// The size warning's ffmpeg rule, checked against the installed ffmpeg at
// its edges: a QOI header declaring the size and an empty stream is enough
// for ffmpeg to accept or refuse the picture size. An accepted size makes
// ffmpeg allocate the whole frame, so the accepted edges are those of thin
// images (the width padded from 1 to 64, the height's margin of 128, the
// width padded from 2080705 up); for wider ones only the refused side is
// tried.
TEST(FfmpegOracle, RefusesExactlyTheSizesTheWarningNames)
{
    if (!testing::program_available("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {0, 5},        {5, 0},        {1, 1},         {1, 1397973}, {1, 1397974},
        {64, 1397974}, {65, 1048448}, {16255, 16256}, {2080704, 1}, {2080705, 1}};
    const testing::temporary_directory folder;
    for (const auto& [width, height] : sizes) {
        bytes file{'q', 'o', 'i', 'f'};
        for (const std::uint32_t value : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                file.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
        file.insert(file.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        testing::write_file(folder / "size.qoi", file);
        const bool accepted = run_ffmpeg(folder.path(), "-i size.qoi -f null - 2>size.log");
        const bytes log_bytes = testing::read_file(folder / "size.log");
        const std::string log(log_bytes.begin(), log_bytes.end());
        const bool refused = log.find("Picture size") != std::string::npos;
        EXPECT_EQ(refused, readers_refusing(width, height).ffmpeg)
            << width << " x " << height << ": ffmpeg said: " << log << (accepted ? "(and succeeded)" : "");
    }
}

} // namespace
} // namespace qoify
