// The bitmap reader: header fields, derived sizes, row order and padding,
// the pixel data offset and truncated files.
#include "bitmap/bitmap.hpp"
#include "shared/failure.hpp"
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/images.hpp"
#include "support/whole_image.hpp"

#include <gtest/gtest.h>

namespace qoify {
namespace {

using testing::bytes;

// Builds small bitmaps in memory, writes them to a temporary folder and reads them back, comparing
// the result with the pixels that went in. Most tests pass through load_bytes, which returns the
// pixel bytes together with the geometry derived from the headers. The truncation test uses the
// reader twice, once on a cut file and once on a zero-filled one, so that one result is the
// reference for the other. The last test stops after the headers and checks the raw fields. Each
// file gets a folder of its own, so no case sees another's data.
testing::loaded_bitmap load_bytes(const bytes& file)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "image.bmp", file);
    return testing::load_pixel_bytes(folder / "image.bmp");
}

// Pixel bytes that are never 0, so that bytes read as 0 stand out.
bytes nonzero_pixels(std::uint32_t width, std::uint32_t height)
{
    // Widening width first makes the whole product a std::size_t calculation rather than a 32-bit
    // one.
    bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Gives 1 to 251, so the cast loses nothing: index 250 gives 251 and index 251 starts
        // again at 1.
        pixels[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return pixels;
}

TEST(BitmapReader, DropsRowPaddingAndPutsTheTopRowFirstInBothRowOrders)
{
    // Widths 1 to 8 meet each padding length twice: 3 bytes a row need 1 more, 6 need 2, 9 need 3
    // and 12 need none, then the same again.
    for (std::uint32_t width = 1; width <= 8; ++width) {
        for (bool top_down : {false, true}) {
            const bytes pixels = testing::make_image(testing::image_class::noise, width, 3, width);
            const testing::loaded_bitmap image =
                load_bytes(testing::make_bmp({.width = width, .height = 3, .top_down = top_down}, pixels));
            EXPECT_EQ(image.pixel_bytes, pixels)
                << "width " << width << (top_down ? " top-down" : " bottom-up");
            EXPECT_EQ(image.geometry.height, 3u);
            EXPECT_EQ(image.geometry.top_down, top_down);
        }
    }
}

TEST(BitmapReader, ReadsImagesLargerThanOneReadBlock)
{
    struct size_case {
        std::uint32_t width, height;
    };
    // Several blocks of narrow rows (gathered into pieces) and of wide rows
    // (handed out one by one); rows longer than a block, read in pieces.
    for (const size_case size : {size_case{301, 1000}, size_case{400, 700}, size_case{150001, 3}}) {
        // Rows of 301 and 150001 pixels take 903 and 450003 bytes plus one of padding; rows of 400
        // take 1200 and have none, so both kinds are covered.
        for (bool top_down : {false, true}) {
            const bytes pixels = testing::make_image(testing::image_class::noise, size.width, size.height, 3);
            const testing::loaded_bitmap image = load_bytes(testing::make_bmp(
                {.width = size.width, .height = size.height, .top_down = top_down}, pixels));
            EXPECT_TRUE(testing::same_bytes(image.pixel_bytes, pixels))
                << size.width << "x" << size.height << (top_down ? " top-down" : "");
        }
    }
}

TEST(BitmapReader, ReadsPixelsFromTheOffsetInTheFileHeader)
{
    const bytes pixels = testing::make_image(testing::image_class::photo, 5, 4, 1);
    // The two headers end at byte 54 (14 + 40). The first three offsets lie before it, 54 is
    // exact, and the last three leave gaps of 1, 84 and 1024 bytes that must not turn up as
    // pixels.
    for (std::uint32_t offset : {0u, 14u, 53u, 54u, 55u, 138u, 1078u}) {
        // Offsets inside the headers are not possible for pixel data: such
        // files have their pixels right after the headers.
        const testing::loaded_bitmap image =
            load_bytes(testing::make_bmp({.width = 5, .height = 4, .pixel_offset = offset}, pixels));
        EXPECT_EQ(image.pixel_bytes, pixels) << "bfOffBits " << offset;
    }
}

TEST(BitmapReader, MissingPixelDataReadsAsZeroAndIsCounted)
{
    // Rows with 2, 3 and 1 bytes of padding, so that cuts fall inside each.
    const std::uint32_t height = 4;
    for (const auto& [width, top_down] :
         {std::pair{2u, false}, std::pair{3u, true}, std::pair{5u, false}, std::pair{5u, true}}) {
        const bytes pixels = nonzero_pixels(width, height);
        const bytes complete =
            testing::make_bmp({.width = width, .height = height, .top_down = top_down}, pixels);
        // The last cut equals the file size, so the complete file is checked too, with nothing
        // missing.
        for (std::size_t cut = 0; cut <= complete.size(); ++cut) {
            // Cuts below 54 are raised to 54: the headers stay whole here, and only pixel data
            // goes missing.
            bytes truncated(complete.begin(),
                            complete.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(cut, 54)));
            bytes zero_filled = complete;
            std::fill(zero_filled.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(cut, 54)),
                      zero_filled.end(), 0);
            const testing::loaded_bitmap have = load_bytes(truncated);
            const testing::loaded_bitmap want = load_bytes(zero_filled);
            const std::string name = "width " + std::to_string(width) + (top_down ? " top-down" : "") +
                                     " cut at " + std::to_string(cut);
            EXPECT_EQ(have.pixel_bytes, want.pixel_bytes) << name;
            // The source pixels hold no 0, so each 0 read back stands for one missing pixel byte.
            // Lost padding must not count: at width 2 the last row starts at byte 78 of 86, so a
            // cut at 84 loses only padding and gives 0, while a cut at 83 gives 1.
            const auto zeros =
                static_cast<std::uint64_t>(std::count(have.pixel_bytes.begin(), have.pixel_bytes.end(), 0));
            EXPECT_EQ(missing_pixel_bytes(have.geometry, truncated.size()), zeros) << name;
        }
    }
}

TEST(BitmapReader, HeaderBytesPastTheEndOfAShortFileReadAsZero)
{
    const bytes complete = testing::make_header_only_bmp(0x11223344, 0x55667788, 24, 0x99AABBCC);
    struct cut_case {
        std::size_t length;
        std::uint32_t width, height;
        std::uint16_t bit_count;
        std::uint32_t compression;
    };
    // Fields are little-endian, so a cut keeps their low bytes. Width starts at byte 18: a length
    // of 20 leaves 44 33, read as 0x3344. Compression starts at byte 30: a length of 32 leaves CC
    // BB, read as 0xBBCC.
    const cut_case cases[] = {
        {0, 0, 0, 0, 0},
        {13, 0, 0, 0, 0},
        {20, 0x3344, 0, 0, 0},
        {30, 0x11223344, 0x55667788, 24, 0},
        {32, 0x11223344, 0x55667788, 24, 0xBBCC},
        {54, 0x11223344, 0x55667788, 24, 0x99AABBCC},
    };
    for (const cut_case& c : cases) {
        const testing::temporary_directory folder;
        testing::write_file(
            folder / "short.bmp",
            bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(c.length)));
        // Declared after folder, so input is destroyed before it.
        bitmap_input input = testing::open_bitmap((folder / "short.bmp").string());
        const bmp_info_header info = read_bitmap_headers(input).info;
        EXPECT_EQ(info.biWidth(), c.width) << c.length << " bytes";
        EXPECT_EQ(info.biHeight(), c.height) << c.length << " bytes";
        EXPECT_EQ(info.biBitCount(), c.bit_count) << c.length << " bytes";
        EXPECT_EQ(info.biCompression(), c.compression) << c.length << " bytes";
    }
}

} // namespace
} // namespace qoify
