// The bitmap reader: header fields, derived sizes, row order and padding,
// the pixel data offset and truncated files.
#include "bitmap/bitmap.hpp"
#include "support/bmp_builder.hpp"
#include "support/images.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qoify {
namespace {

using testing::bytes;

struct loaded_image {
    bitmap_geometry geometry;
    bytes pixels;
};

loaded_image load(const std::filesystem::path& path)
{
    bitmap_input input = open_bitmap(path.string());
    const bitmap_geometry geometry = describe_bitmap(read_bitmap_headers(input));
    // The pixels are copied out of the reader's buffer, so the returned image depends on neither
    // that buffer nor the open input.
    const byte_buffer pixel_bytes = load_pixel_bytes(input, geometry);
    return {geometry, bytes(pixel_bytes.data(), pixel_bytes.data() + pixel_bytes.size())};
}

loaded_image load_bytes(const bytes& file)
{
    // The folder lives until the function returns, so the file is there for the whole load.
    const testing::temporary_directory folder;
    testing::write_file(folder / "image.bmp", file);
    return load(folder / "image.bmp");
}

// Pixel bytes that are never 0, so that bytes read as 0 stand out.
bytes nonzero_pixels(std::uint32_t width, std::uint32_t height)
{
    bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Values run from 1 to 251: index 250 gives 251 and index 251 starts again at 1, so the
        // cast can never produce 0.
        pixels[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return pixels;
}

TEST(BitmapReader, DropsRowPaddingAndPutsTheTopRowFirstInBothRowOrders)
{
    // Rows are padded to a multiple of 4 bytes, so these widths meet each padding length twice:
    // width 1 has 3 pixel bytes and 1 of padding, width 2 has 6 and 2, width 3 has 9 and 3, width
    // 4 has 12 and none, and 5 to 8 repeat that.
    for (std::uint32_t width = 1; width <= 8; ++width) {
        for (bool top_down : {false, true}) {
            const bytes pixels = testing::make_image(testing::image_class::noise, width, 3, width);
            const loaded_image image = load_bytes(testing::make_bmp({.width = width, .height = 3, .top_down = top_down}, pixels));
            EXPECT_EQ(image.pixels, pixels) << "width " << width << (top_down ? " top-down" : " bottom-up");
            EXPECT_EQ(image.geometry.height, 3u);
            EXPECT_EQ(image.geometry.top_down, top_down);
        }
    }
}

TEST(BitmapReader, ReadsImagesLargerThanOneReadBlock)
{
    // Padding differs as well as size: 301 pixels take 903 bytes and 1 of padding, 400 take 1200
    // and none, 150001 take 450003 and 1. A reader that loses its place in a row between two
    // blocks would shift the pixels after it.
    struct size_case {
        std::uint32_t width, height;
    };
    // Several blocks of narrow rows (gathered into pieces) and of wide rows
    // (handed out one by one); rows longer than a block, read in pieces.
    for (const size_case size : {size_case{301, 1000}, size_case{400, 700}, size_case{150001, 3}}) {
        for (bool top_down : {false, true}) {
            const bytes pixels = testing::make_image(testing::image_class::noise, size.width, size.height, 3);
            const loaded_image image = load_bytes(
                testing::make_bmp({.width = size.width, .height = size.height, .top_down = top_down}, pixels));
            // Compared inside EXPECT_TRUE to keep the pixel bytes out of the failure message.
            EXPECT_TRUE(image.pixels == pixels) << size.width << "x" << size.height << (top_down ? " top-down" : "");
        }
    }
}

TEST(BitmapReader, ReadsPixelsFromTheOffsetInTheFileHeader)
{
    const bytes pixels = testing::make_image(testing::image_class::photo, 5, 4, 1);
    // The two headers take 14 + 40 = 54 bytes. So 0, 14 and 53 point inside them, 54 points right
    // behind them, and 55, 138 and 1078 ask for gaps of 1, 84 and 1024 bytes that the reader has
    // to skip.
    for (std::uint32_t offset : {0u, 14u, 53u, 54u, 55u, 138u, 1078u}) {
        // Offsets inside the headers are not possible for pixel data: such
        // files have their pixels right after the headers.
        const loaded_image image = load_bytes(testing::make_bmp({.width = 5, .height = 4, .pixel_offset = offset}, pixels));
        EXPECT_EQ(image.pixels, pixels) << "bfOffBits " << offset;
    }
}

TEST(BitmapReader, MissingPixelDataReadsAsZeroAndIsCounted)
{
    const std::uint32_t width = 5, height = 4; // 15 pixel bytes and 1 padding byte a row
    for (bool top_down : {false, true}) {
        const bytes pixels = nonzero_pixels(width, height);
        const bytes complete = testing::make_bmp({.width = width, .height = height, .top_down = top_down}, pixels);
        for (std::size_t cut = 0; cut <= complete.size(); ++cut) {
            // The headers stay whole: cuts from 0 to 53 act like a cut at 54, since a damaged
            // header would change the geometry and not just the pixels. The last cut removes
            // nothing and must count nothing as missing.
            bytes truncated(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(cut, 54)));
            bytes zero_filled = complete;
            // The same file at full length, with zeros from the cut on, shows what the short one
            // must read as, in either row order.
            std::fill(zero_filled.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(cut, 54)), zero_filled.end(), 0);
            const loaded_image have = load_bytes(truncated);
            const loaded_image want = load_bytes(zero_filled);
            EXPECT_EQ(have.pixels, want.pixels) << "cut at " << cut;
            // No original pixel byte is 0, so each zero stands for a missing one. Padding is not
            // in the result and must not be counted: losing only the file's last byte, which is
            // padding, gives 0, and losing the last two gives 1.
            const auto zeros = static_cast<std::uint64_t>(std::count(have.pixels.begin(), have.pixels.end(), 0));
            EXPECT_EQ(missing_pixel_bytes(have.geometry, truncated.size()), zeros) << "cut at " << cut;
        }
    }
}

TEST(BitmapReader, HeaderBytesPastTheEndOfAShortFileReadAsZero)
{
    // The bytes of each of these large values differ, so a field read from the wrong place or in
    // the wrong byte order shows up.
    const bytes complete = testing::make_header_only_bmp(0x11223344, 0x55667788, 24, 0x99AABBCC);
    struct cut_case {
        std::size_t length;
        std::uint32_t width, height;
        std::uint16_t bit_count;
        std::uint32_t compression;
    };
    // Fields are little-endian, so a cut inside one keeps its low bytes. The width starts at byte
    // 18: a 20-byte file holds 44 33 of it, which reads as 0x3344. The compression starts at byte
    // 30, so 32 bytes leave CC BB, or 0xBBCC.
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
        testing::write_file(folder / "short.bmp", bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(c.length)));
        bitmap_input input = open_bitmap((folder / "short.bmp").string());
        const bmp_info_header info = read_bitmap_headers(input).info;
        EXPECT_EQ(info.biWidth(), c.width) << c.length << " bytes";
        EXPECT_EQ(info.biHeight(), c.height) << c.length << " bytes";
        EXPECT_EQ(info.biBitCount(), c.bit_count) << c.length << " bytes";
        EXPECT_EQ(info.biCompression(), c.compression) << c.length << " bytes";
    }
}

TEST(BitmapGeometry, DerivesSizesWithoutWrapping)
{
    constexpr auto saturated = std::numeric_limits<std::uint64_t>::max();
    struct geometry_case {
        std::uint32_t width, height_field;
        std::uint32_t height;
        bool top_down;
        std::uint64_t row_stride, stored_bytes, pixel_bytes;
    };
    // A height field with the top bit set is negative and means top-down: 0xFFFFFFFD is -3, so 3
    // rows. 0x80000000 has no positive 32-bit signed counterpart and must come out as the unsigned
    // 0x80000000. In the last case 0x300000000 bytes a row times 0x7FFFFFFF rows exceeds 64 bits,
    // so the size stops at the maximum instead of wrapping to a small number.
    const geometry_case cases[] = {
        {0, 5, 5, false, 4, 20, 0}, // an empty row still takes 4 bytes
        {1, 1, 1, false, 4, 4, 3},
        {2, 2, 2, false, 8, 16, 12},
        {4, 1, 1, false, 12, 12, 12},
        {5, 0xFFFFFFFD, 3, true, 16, 48, 45},
        {1, 0x80000000, 0x80000000, true, 4, 0x200000000, 0x180000000},
        {0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, false, 0x300000000, saturated, saturated},
    };
    for (const geometry_case& c : cases) {
        bitmap_headers headers;
        bytes file = testing::make_header_only_bmp(c.width, c.height_field);
        // Skips the 14-byte file header and fills the info header directly, so sizes far beyond
        // any real file can be tested without one.
        std::copy(file.begin() + 14, file.end(), headers.info.bytes.begin());
        const bitmap_geometry geometry = describe_bitmap(headers);
        EXPECT_EQ(geometry.height, c.height) << c.width << " x " << c.height_field;
        EXPECT_EQ(geometry.top_down, c.top_down) << c.width << " x " << c.height_field;
        EXPECT_EQ(geometry.row_stride, c.row_stride) << c.width << " x " << c.height_field;
        EXPECT_EQ(geometry.stored_bytes(), c.stored_bytes) << c.width << " x " << c.height_field;
        EXPECT_EQ(geometry.pixel_bytes_size(), c.pixel_bytes) << c.width << " x " << c.height_field;
    }
}

} // namespace
} // namespace qoify
