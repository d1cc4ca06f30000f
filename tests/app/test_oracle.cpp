// ffmpeg as an independent oracle: its QOI encoder makes the standard chunk
// choices, so its file must equal qoify's byte for byte, and its decoder
// must read qoify's file back to the bitmap's pixels. And the commands
// qoify suggests for making a bitmap (ImageMagick's and ffmpeg's) must make
// one that it converts, from images of every common kind. Skipped, visibly,
// where the tools are not installed.
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include "qoi/qoi_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

bool run_in(const fs::path& folder, const std::string& command)
{
    return std::system(("cd '" + folder.string() + "' && " + command + " >tool.log 2>&1").c_str()) == 0;
}

// The commands between backquotes in the hint after a refused image.
std::vector<std::string> suggested_commands()
{
    const std::string hint = testing::making_a_bitmap_hint;
    std::vector<std::string> commands;
    for (std::size_t open = hint.find('`'); open != std::string::npos; open = hint.find('`', open)) {
        const std::size_t close = hint.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        commands.push_back(hint.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return commands;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Images of the kinds people have at hand, each made by ImageMagick: the
// ones a plain conversion keeps in a form qoify refuses (a palette, one
// bit, grey levels, 16 bits, alpha, a compressed or paletted BMP) above all.
struct source_image {
    const char* name;
    const char* making; // ImageMagick's arguments after the picture
};

constexpr source_image source_images[] = {
    {"rgb.png", "PNG24:rgb.png"},
    {"palette.png", "-colors 16 PNG8:palette.png"},
    {"two_colours.png", "-threshold 50% -type Bilevel two_colours.png"},
    {"grey.png", "-colorspace Gray -type Grayscale grey.png"},
    {"deep.png", "-depth 16 PNG48:deep.png"},
    {"alpha.png", "-alpha set -channel A -evaluate set 50% +channel PNG32:alpha.png"},
    {"still.gif", "still.gif"},
    // Two frames: each command must still make one bitmap, of the first.
    {"animation.gif", "\\( +clone -negate \\) animation.gif"},
    {"photo.jpg", "photo.jpg"},
    {"palette.bmp", "-colors 16 -type Palette BMP3:palette.bmp"},
    {"grey_rle.bmp", "-colorspace Gray -type Grayscale -compress RLE BMP3:grey_rle.bmp"},
};

TEST(SuggestedCommands, MakeBitmapsQoifyConvertsFromEveryKindOfImage)
{
    // Some systems have a `convert` that is not ImageMagick's: ask it.
    if (!testing::program_available("ffmpeg") || !testing::program_available("convert") ||
        std::system("convert -version 2>/dev/null | grep -q '^Version: ImageMagick'") != 0) {
        GTEST_SKIP() << "needs ImageMagick's convert and ffmpeg";
    }
    const std::vector<std::string> commands = suggested_commands();
    ASSERT_EQ(commands.size(), 2u) << testing::making_a_bitmap_hint;
    for (const source_image& source : source_images) {
        const testing::temporary_directory folder;
        ASSERT_TRUE(
            run_in(folder.path(), std::string("convert -size 23x11 gradient:red-blue ") + source.making))
            << source.name << ": ImageMagick could not make the source image";
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const std::string output = "out" + std::to_string(c) + ".bmp";
            std::string command = replaced(replaced(commands[c], "in.png", source.name), "out.bmp", output);
            if (command.starts_with("ffmpeg ")) {
                command.insert(6, " -nostdin -loglevel error -y");
            }
            if (!run_in(folder.path(), command)) {
                const bytes log = testing::read_file(folder / "tool.log");
                ADD_FAILURE() << command << " failed: " << std::string(log.begin(), log.end());
                continue;
            }
            const auto result =
                testing::run_process(testing::qoify_binary(), {output}, {.working_directory = folder.path()});
            EXPECT_EQ(result.exit_status, 0) << command << "\n"
                                             << result.standard_output << result.standard_error;
            EXPECT_NE(result.standard_output.find(output + " : 23 x 11 x 3"), std::string::npos)
                << command << "\n"
                << result.standard_output;
            // And the README's command for looking at the result reads it.
            EXPECT_TRUE(
                run_in(folder.path(), "ffmpeg -nostdin -loglevel error -y -i " + output + ".qoi view.png"))
                << "ffmpeg -i " << output << ".qoi view.png failed after " << command;
        }
    }
}

} // namespace
} // namespace qoify
