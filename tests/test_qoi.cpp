// The encoder's chunk choices, checked against hand-worked streams and by
// round trips through the test decoder; the QOI header and file writer.
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"
#include "shared/failure.hpp"
#include "support/byte_compare.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/qoi_decoder.hpp"
#include "support/reference_encoder.hpp"
#include "support/whole_image.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qoify {
namespace {

using testing::bytes;

// Turns a stream into text for failure messages, so the bytes 0xFD and 0xC0 read as "FD C0 " and
// can be compared by eye with the expected chunks.
std::string hex(const bytes& data)
{
    std::string text;
    // Room for two hex digits, the space and the terminating null that snprintf writes.
    char digits[4];
    for (std::uint8_t byte : data) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

bytes encode_whole(const bytes& pixels, std::uint8_t channels)
{
    return testing::qoi_encode(pixels, channels);
}

bytes repeat(const bytes& pixel, std::size_t count)
{
    bytes result;
    for (std::size_t i = 0; i < count; ++i) {
        result.insert(result.end(), pixel.begin(), pixel.end());
    }
    return result;
}

const bytes end_marker{0, 0, 0, 0, 0, 0, 0, 1};

// Takes the chunks by value, so the marker is appended to a copy and the expected list in the case
// table stays as written.
bytes with_marker(bytes chunks)
{
    chunks.insert(chunks.end(), end_marker.begin(), end_marker.end());
    return chunks;
}

// Pixels are given blue first, but an RGB or RGBA chunk stores red first: the pixel 0A 14 1E is
// expected as FE 1E 14 0A.
struct stream_case {
    const char* name;
    bytes pixels; // blue, green, red (, alpha)
    std::uint8_t channels;
    bytes chunks; // expected stream before the end marker
};

TEST(QoiEncode, ChoosesTheExpectedChunks)
{
    const bytes black{0, 0, 0};
    const bytes red{0x00, 0x00, 0xFF};
    // The encoder starts from opaque black. DIFF is 0x40 plus two bits each for red, green and
    // blue, every difference biased by 2: pure red has differences -1, 0, 0, giving 0x40 + 0x10 +
    // 0x08 + 0x02 = 0x5A. In the LUMA case green rises by 2 (0x80 + 34 = 0xA2), and red and blue
    // differ from that by +1 and -1, biased by 8 to 0x97. The INDEX slot is (30*3 + 20*5 + 10*7 +
    // 255*11) % 64 = 57, or 0x39. A run byte is 0xC0 plus the length less one, so 62 pixels give
    // 0xFD.
    const stream_case cases[] = {
        {"empty image: only the end marker", {}, 3, {}},
        {"one black pixel continues the start pixel: run of 1", black, 3, {0xC0}},
        {"pure red: DIFF with red -1 (0 -> 255 wraps)", red, 3, {0x5A}},
        {"two white pixels: DIFF then a run closed at the last pixel", repeat({0xFF, 0xFF, 0xFF}, 2), 3, {0x55, 0xC0}},
        {"blue 0 -> 255 -> 0: DIFF -1 then DIFF +1", {0, 0, 0, 0xFF, 0, 0, 0, 0, 0}, 3, {0xC0, 0x69, 0x6B}},
        {"RGB, LUMA, then an INDEX hit",
         {0x0A, 0x14, 0x1E, 0x0B, 0x16, 0x21, 0x0A, 0x14, 0x1E},
         3,
         {0xFE, 0x1E, 0x14, 0x0A, 0xA2, 0x97, 0x39}},
        {"62 equal pixels: one full run", repeat(black, 62), 3, {0xFD}},
        {"63 equal pixels: a full run and a run of 1", repeat(black, 63), 3, {0xFD, 0xC0}},
        {"124 equal pixels: two full runs, none open", repeat(black, 124), 3, {0xFD, 0xFD}},
        {"run still open at the end", repeat(red, 4), 3, {0x5A, 0xC2}},
        {"run interrupted by a new colour", bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 3, {0xC1, 0x5A}},
        {"four channels: alpha change is RGBA", {0x10, 0x20, 0x30, 0x80}, 4, {0xFF, 0x30, 0x20, 0x10, 0x80}},
        {"four channels: opaque pixel takes DIFF", {0x00, 0x00, 0xFF, 0xFF}, 4, {0x5A}},
    };
    for (const stream_case& c : cases) {
        const bytes have = encode_whole(c.pixels, c.channels);
        const bytes want = with_marker(c.chunks);
        EXPECT_EQ(have, want) << c.name << "\n  have " << hex(have) << "\n  want " << hex(want);
    }
}

// The index reported is the first one missing in the order red, green, blue, alpha, not the
// lowest. With 4 bytes and 3 channels the second pixel starts at byte 3 and its red belongs at
// byte 5, so 5 is reported although byte 4 is absent too.
TEST(QoiEncode, IncompletePixelIsAnIndexFailureAtItsFirstMissingByte)
{
    struct incomplete_case {
        std::size_t length;
        std::uint8_t channels;
        const char* message;
    };
    const incomplete_case cases[] = {
        {4, 3, "index [5] is out of bounds for array of length 4"},
        {5, 3, "index [5] is out of bounds for array of length 5"},
        {5, 4, "index [6] is out of bounds for array of length 5"},
        {6, 4, "index [6] is out of bounds for array of length 6"},
        {7, 4, "index [7] is out of bounds for array of length 7"}, // red, green, blue present; alpha missing
    };
    for (const incomplete_case& c : cases) {
        const std::size_t length = c.length;
        const bytes input(length);
        bytes out(qoi_encoder::encode_bound(length, c.channels));
        qoi_encoder encoder(c.channels);
        try {
            (void)encoder.encode(input, out);
            // Reached only when encode returns normally; without it a case that raised no failure
            // would pass unnoticed.
            ADD_FAILURE() << "no failure for length " << length;
        } catch (const failure& caught) {
            EXPECT_EQ(caught.kind(), failure_kind::index);
            EXPECT_STREQ(caught.what(), c.message);
        }
    }
}

TEST(QoiEncode, RoundTripsGeneratedImagesThroughTheTestDecoder)
{
    // The fixed seed makes the random sizes the same on every run, so a failing size can be
    // reproduced.
    std::mt19937 random(12345);
    for (const auto kind : testing::all_image_classes) {
        for (int channels : {3, 4}) {
            for (int trial = 0; trial < 12; ++trial) {
                // Widths 1 to 8 first, then random sizes; height 0 included.
                const std::uint32_t width = trial < 8 ? trial + 1 : random() % 300;
                const std::uint32_t height = trial == 0 ? 0 : random() % 40;
                const bytes pixels = testing::make_image(kind, width, height, trial, channels);
                const bytes stream = encode_whole(pixels, static_cast<std::uint8_t>(channels));
                std::string error;
                // The chunk stream carries no dimensions, so the decoder has to be told the pixel
                // count.
                const auto decoded =
                    testing::decode_qoi_stream(stream, std::size_t{width} * height, channels, error);
                ASSERT_TRUE(decoded) << image_class_name(kind) << " " << width << "x" << height << ": " << error;
                // Matching pixels alone would not reveal extra bytes after the decoded data; the
                // consumed length has to cover the whole stream.
                EXPECT_EQ(decoded->length, stream.size()) << image_class_name(kind);
                EXPECT_TRUE(testing::same_bytes(decoded->pixels, pixels)) << image_class_name(kind) << " " << width << "x" << height;
            }
        }
    }
}

// Feeds one encoder the image piece by piece, which works only if the previous pixel, the colour
// index and an open run survive from one call to the next. The joined output must equal the
// reference encoding of the whole image.
TEST(QoiEncode, PiecesGiveTheSameStreamAsTheWholeImage)
{
    for (const auto kind : testing::all_image_classes) {
        const bytes pixels = testing::make_image(kind, 257, 19, 7);
        const bytes whole = testing::reference_qoi_encode(pixels, 3);
        // Cut points that split runs, including right after a full run of 62.
        for (std::size_t piece_pixels : {1u, 2u, 61u, 62u, 63u, 257u, 1000u}) {
            // A new encoder for each piece size, since the state left by an earlier pass would
            // change the first chunks.
            qoi_encoder encoder(3);
            bytes streamed;
            bytes out(qoi_encoder::encode_bound(piece_pixels, 3) + qoi_encoder::finish_bound);
            for (std::size_t at = 0; at < pixels.size(); at += piece_pixels * 3) {
                // The last piece may be shorter: 257 x 19 is 4883 pixels, so pieces of 1000 end
                // with one of 883.
                const std::size_t length = std::min(piece_pixels * 3, pixels.size() - at);
                const std::size_t used = encoder.encode({pixels.data() + at, length}, out);
                // Each call writes from the start of the buffer again, so its bytes must be copied
                // out before the next call.
                streamed.insert(streamed.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
            }
            // Called once, after the last piece: a run still open and the end marker come out only
            // here.
            const std::size_t used = encoder.finish(out);
            streamed.insert(streamed.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
            EXPECT_TRUE(testing::same_bytes(streamed, whole)) << image_class_name(kind) << " in pieces of " << piece_pixels;
        }
    }
}

// Pixels that repeat in runs of exactly `length`, separated by one new colour.
bytes runs_of(std::size_t length, std::size_t count, int channels)
{
    bytes pixels;
    for (std::size_t run = 0; run < count; ++run) {
        for (std::size_t i = 0; i < length; ++i) {
            for (int c = 0; c < channels; ++c) {
                // Neighbouring runs differ by 37 in each channel, so they cannot merge into a
                // longer run.
                pixels.push_back(static_cast<std::uint8_t>(run * 37 + c));
            }
        }
    }
    return pixels;
}

TEST(QoiEncode, MatchesThePlainReferenceEncoderByteForByte)
{
    struct size_case {
        std::uint32_t width, height;
    };
    const size_case sizes[] = {{0, 0}, {1, 1}, {1, 9}, {3, 3}, {5, 7}, {7, 2}, {9, 1}, {63, 5}, {64, 3}, {65, 4},
                               {257, 33}, {1000, 7}};
    for (int channels : {3, 4}) {
        for (const auto kind : testing::all_image_classes) {
            for (const size_case size : sizes) {
                const bytes pixels = testing::make_image(kind, size.width, size.height, size.width + size.height, channels);
                EXPECT_TRUE(testing::same_bytes(encode_whole(pixels, static_cast<std::uint8_t>(channels)),
                                                testing::reference_qoi_encode(pixels, channels)))
                    << image_class_name(kind) << " " << size.width << "x" << size.height << " x" << channels;
            }
        }
        // Runs of every length around the 62-pixel limit and the encoder's
        // internal block and stretch sizes, closed by a new colour or open at the end.
        for (std::size_t length = 1; length <= 140; ++length) {
            // The first pixel of a run takes a chunk of its own, so length 63 leaves 62 repeats,
            // exactly one full run, and length 64 adds a run of 1.
            const bytes pixels = runs_of(length, 3, channels);
            EXPECT_EQ(encode_whole(pixels, static_cast<std::uint8_t>(channels)),
                      testing::reference_qoi_encode(pixels, channels))
                << "runs of " << length << " x" << channels;
        }
    }
}

TEST(QoiHeader, IsMagicBigEndianSizeChannelsAndColorspace)
{
    // Distinct bytes within each dimension expose a swapped byte order, and a height with its top
    // bit set exposes sign trouble.
    const qoi_header header = make_qoi_header({0x01020304, 0xA0B0C0D0, 3, 0});
    const bytes want{'q', 'o', 'i', 'f', 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 3, 0};
    EXPECT_EQ(bytes(header.bytes.begin(), header.bytes.end()), want);
}

// The writer is used in its required order: header, stream parts, then commit, after which the
// file is read back and decoded.
TEST(QoiFile, HoldsHeaderAndStreamAndReplacesAnExistingFile)
{
    const testing::temporary_directory folder;
    // The extension is appended, not substituted, even when the name already ends in .qoi.
    const std::string output = qoi_output_name((folder / "a.qoi").string());
    ASSERT_EQ(output, (folder / "a.qoi.qoi").string());
    testing::write_file(output, bytes(1000, 0x77)); // longer than the new file
    const bytes pixels = testing::make_image(testing::image_class::photo, 33, 17, 1);
    const bytes stream = encode_whole(pixels, 3);

    qoi_file_writer writer(output);
    writer.write_header(make_qoi_header({33, 17, 3, 0}));
    // In two parts, as the program writes its blocks.
    writer.write_stream(std::span(stream).first(10));
    writer.write_stream(std::span(stream).subspan(10));
    writer.commit();

    const bytes file = testing::read_file(output);
    // The header takes 14 bytes; an exact size also shows that no tail of the old file remains.
    ASSERT_EQ(file.size(), stream.size() + 14);
    std::string error;
    const auto decoded = testing::decode_qoi_file(file, error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width, 33u);
    EXPECT_EQ(decoded->height, 17u);
    EXPECT_TRUE(testing::same_bytes(decoded->pixels, pixels));
    // The writer is still alive here, so commit itself, not the destructor, must have left just
    // the one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "temporary left behind";
}

} // namespace
} // namespace qoify
