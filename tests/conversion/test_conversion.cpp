// The conversion: its plan (every size checked before any pixel is read)
// and its loop (pieces from the reader through the encoder, gathered into
// write blocks) on every encoder implementation.
#include "conversion/conversion.hpp"
#include "shared/failure.hpp"
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/qoi_decoder.hpp"
#include "support/whole_image.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qoify {
namespace {

using testing::bytes;

// Every size is derived without wrapping and checked against the 2^31-byte
// buffer limit; the largest is the QOI stream at its worst, 4 bytes a pixel
// plus 22, so 536870906 pixels are the most an image may have.
TEST(ConversionPlan, DerivesSizesAndRefusesImagesBeyondTheBufferLimit)
{
    struct geometry_case {
        std::uint32_t width, height_field;
        bool accepted;
        std::uint32_t height = 0;
        bool top_down = false;
        std::uint64_t row_stride = 0, stored_bytes = 0, pixel_bytes = 0;
    };
    const geometry_case cases[] = {
        {0, 5, true, 5, false, 4, 20, 0}, // an empty row still takes 4 bytes
        {1, 1, true, 1, false, 4, 4, 3},
        {2, 2, true, 2, false, 8, 16, 12},
        {4, 1, true, 1, false, 12, 12, 12},
        {5, 0xFFFFFFFD, true, 3, true, 16, 48, 45},
        {0, 0x1FFFFFFF, true, 0x1FFFFFFF, false, 4, 0x7FFFFFFC, 0},         // the most empty rows
        {536870906, 1, true, 1, false, 1610612720, 1610612720, 1610612718}, // the most pixels
        {1, 536870906, true, 536870906, false, 4, 2147483624, 1610612718},
        {536870907, 1, false},
        {1, 536870907, false},
        {0, 0x20000000, false}, // 2^31 bytes of empty stored rows
        {1, 0x80000000, false},
        {0xFFFFFFFF, 0x7FFFFFFF, false}, // products that would overflow 64 bits unchecked
    };
    for (const geometry_case& c : cases) {
        bitmap_headers headers;
        bytes file = testing::make_header_only_bmp(c.width, c.height_field);
        std::copy(file.begin() + 14, file.end(), headers.info.bytes.begin());
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height_field);
        if (!c.accepted) {
            try {
                (void)plan_conversion(headers);
                ADD_FAILURE() << name << ": accepted, want the allocation failure";
            } catch (const failure& caught) {
                EXPECT_EQ(caught.kind(), failure_kind::memory) << name;
            }
            continue;
        }
        const bitmap_geometry geometry = plan_conversion(headers);
        EXPECT_EQ(geometry.height, c.height) << name;
        EXPECT_EQ(geometry.top_down, c.top_down) << name;
        EXPECT_EQ(geometry.row_stride, c.row_stride) << name;
        EXPECT_EQ(geometry.stored_bytes, c.stored_bytes) << name;
        EXPECT_EQ(geometry.pixel_bytes_size, c.pixel_bytes) << name;
    }
}

// The loop gives the header and the whole image's stream, whatever the
// pieces the reader hands out (many rows, one wide row, parts of a row
// longer than a read block) and however many write blocks the stream fills.
TEST(ConversionLoop, GivesTheWholeImagesStreamHoweverItIsPieced)
{
    struct size_case {
        std::uint32_t width, height;
    };
    // Noise: about 4 bytes a pixel, so 300 x 400 fills several write blocks.
    const size_case sizes[] = {{1, 1}, {300, 400}, {1100, 40}, {40000, 3}};
    for (const encoder_implementation implementation : supported_encoder_implementations()) {
        for (const size_case& size : sizes) {
            const bytes pixels = testing::make_image(testing::image_class::noise, size.width, size.height, 7);
            const testing::temporary_directory folder;
            testing::write_file(folder / "in.bmp",
                                testing::make_bmp({.width = size.width, .height = size.height}, pixels));
            bitmap_input input = testing::open_bitmap((folder / "in.bmp").string());
            const bitmap_geometry geometry = plan_conversion(read_bitmap_headers(input));
            qoi_memory_sink sink;
            convert_bitmap(input, geometry, sink, implementation);

            const qoi_header header = make_qoi_header({size.width, size.height, 3, 0});
            bytes want(header.bytes.begin(), header.bytes.end());
            const bytes stream = testing::qoi_encode(pixels, 3, implementation);
            want.insert(want.end(), stream.begin(), stream.end());
            EXPECT_TRUE(testing::same_bytes(sink.file(), want))
                << implementation.name() << ", " << size.width << " x " << size.height;
        }
    }
}

TEST(QoiFile, HoldsHeaderAndStreamAndReplacesAnExistingFile)
{
    const testing::temporary_directory folder;
    const std::string output = qoi_output_name((folder / "a.qoi").string());
    ASSERT_EQ(output, (folder / "a.qoi.qoi").string());
    testing::write_file(output, bytes(1000, 0x77)); // longer than the new file
    const bytes pixels = testing::make_image(testing::image_class::photo, 33, 17, 1);
    const bytes stream = testing::qoi_encode(pixels, 3);

    qoi_file_writer writer(output);
    writer.write_header(make_qoi_header({33, 17, 3, 0}));
    // In two parts, as the program writes its blocks.
    writer.write_stream(std::span(stream).first(10));
    writer.write_stream(std::span(stream).subspan(10));
    EXPECT_TRUE(writer.commit().folder_reachable);

    const bytes file = testing::read_file(output);
    ASSERT_EQ(file.size(), stream.size() + 14);
    std::string error;
    const auto decoded = testing::decode_qoi_file(file, error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width, 33u);
    EXPECT_EQ(decoded->height, 17u);
    EXPECT_TRUE(testing::same_bytes(decoded->pixels, pixels));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "temporary left behind";
}

} // namespace
} // namespace qoify
