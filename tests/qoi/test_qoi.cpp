// The encoder's chunk choices, checked against hand-worked streams and by
// round trips through the test decoder; the QOI header and file writer.
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"
#include "shared/failure.hpp"
#include "support/byte_compare.hpp"
#include "support/files.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"
#include "support/qoi_decoder.hpp"
#include "support/tested_implementations.hpp"
#include "support/whole_image.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qoify {
namespace {

using testing::bytes;

std::string hex(const bytes& data)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : data) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

// The implementation is always named, so that a per-implementation test cannot test the default instead.
bytes encode_whole(const bytes& pixels, std::uint8_t channels, encoder_implementation implementation)
{
    return testing::qoi_encode(pixels, channels, implementation);
}

} // namespace

// Test names and messages show a implementation by its name.
void PrintTo(const encoder_implementation& implementation, std::ostream* out)
{
    *out << implementation.name();
}

namespace {

// Every encoder implementation this processor runs (and the emulated AVX-512
// one, where built) gets the tests that compare bytes: three-channel pixels
// through the group loop (and its leading run, probes and tail) where the
// implementation has groups, four-channel pixels and the portable
// implementation through the plain loop.
class EncoderImplementations : public ::testing::TestWithParam<encoder_implementation> {};

INSTANTIATE_TEST_SUITE_P(Supported, EncoderImplementations,
                         ::testing::ValuesIn(testing::tested_encoder_implementations()),
                         [](const ::testing::TestParamInfo<encoder_implementation>& info) {
                             return std::string(info.param.name());
                         });

bytes repeat(const bytes& pixel, std::size_t count)
{
    bytes result;
    for (std::size_t i = 0; i < count; ++i) {
        result.insert(result.end(), pixel.begin(), pixel.end());
    }
    return result;
}

const bytes end_marker{0, 0, 0, 0, 0, 0, 0, 1};

bytes with_marker(bytes chunks)
{
    chunks.insert(chunks.end(), end_marker.begin(), end_marker.end());
    return chunks;
}

struct stream_case {
    const char* name;
    bytes pixels; // blue, green, red (, alpha)
    std::uint8_t channels;
    bytes chunks; // expected stream before the end marker
};

TEST_P(EncoderImplementations, ChoosesTheExpectedChunks)
{
    const bytes black{0, 0, 0};
    const bytes red{0x00, 0x00, 0xFF};
    const stream_case cases[] = {
        {"empty image: only the end marker", {}, 3, {}},
        {"one black pixel continues the start pixel: run of 1", black, 3, {0xC0}},
        {"pure red: DIFF with red -1 (0 -> 255 wraps)", red, 3, {0x5A}},
        {"two white pixels: DIFF then a run closed at the last pixel",
         repeat({0xFF, 0xFF, 0xFF}, 2),
         3,
         {0x55, 0xC0}},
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
        const bytes have = encode_whole(c.pixels, c.channels, GetParam());
        const bytes want = with_marker(c.chunks);
        EXPECT_EQ(have, want) << c.name << "\n  have " << hex(have) << "\n  want " << hex(want);
    }
}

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
            ADD_FAILURE() << "no failure for length " << length;
        } catch (const failure& caught) {
            EXPECT_EQ(caught.kind(), failure_kind::index);
            EXPECT_STREQ(caught.what(), c.message);
        }
    }
}

TEST(QoiEncode, RoundTripsGeneratedImagesThroughTheTestDecoder)
{
    std::mt19937 random(12345);
    for (const auto kind : testing::all_image_classes) {
        for (int channels : {3, 4}) {
            for (int trial = 0; trial < 12; ++trial) {
                // Widths 1 to 8 first, then random sizes; height 0 included.
                const std::uint32_t width = trial < 8 ? trial + 1 : random() % 300;
                const std::uint32_t height = trial == 0 ? 0 : random() % 40;
                const bytes pixels = testing::make_image(kind, width, height, trial, channels);
                const bytes stream = encode_whole(pixels, static_cast<std::uint8_t>(channels),
                                                  default_encoder_implementation());
                std::string error;
                const auto decoded =
                    testing::decode_qoi_stream(stream, std::size_t{width} * height, channels, error);
                ASSERT_TRUE(decoded) << image_class_name(kind) << " " << width << "x" << height << ": "
                                     << error;
                EXPECT_EQ(decoded->length, stream.size()) << image_class_name(kind);
                EXPECT_TRUE(testing::same_bytes(decoded->pixels, pixels))
                    << image_class_name(kind) << " " << width << "x" << height;
            }
        }
    }
}

// Encodes `pixels` in pieces of `piece_pixels`, each into a buffer of
// exactly encode_bound() bytes (and finish() into finish_bound), so that a
// write past the bound shows under AddressSanitizer.
bytes encode_in_pieces(const bytes& pixels, int channels, std::size_t piece_pixels,
                       encoder_implementation implementation)
{
    const auto channel_count = static_cast<std::uint8_t>(channels);
    qoi_encoder encoder(channel_count, implementation);
    bytes streamed;
    for (std::size_t at = 0; at < pixels.size(); at += piece_pixels * channels) {
        const std::size_t length = std::min(piece_pixels * channels, pixels.size() - at);
        bytes out(qoi_encoder::encode_bound(length / channels, channel_count));
        const std::size_t used = encoder.encode({pixels.data() + at, length}, out);
        streamed.insert(streamed.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
    }
    bytes out(qoi_encoder::finish_bound);
    const std::size_t used = encoder.finish(out);
    streamed.insert(streamed.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
    return streamed;
}

TEST_P(EncoderImplementations, PiecesGiveTheSameStreamAsTheWholeImage)
{
    for (const auto kind : testing::all_image_classes) {
        const bytes pixels = testing::make_image(kind, 257, 19, 7);
        const bytes whole = testing::plain_qoi_encode(pixels, 3);
        // Cut points that split runs, including right after a full run of 62.
        for (std::size_t piece_pixels : {1u, 2u, 61u, 62u, 63u, 257u, 1000u}) {
            EXPECT_TRUE(testing::same_bytes(encode_in_pieces(pixels, 3, piece_pixels, GetParam()), whole))
                << image_class_name(kind) << " in pieces of " << piece_pixels;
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
                pixels.push_back(static_cast<std::uint8_t>(run * 37 + c));
            }
        }
    }
    return pixels;
}

TEST_P(EncoderImplementations, MatchesThePlainEncoderByteForByte)
{
    struct size_case {
        std::uint32_t width, height;
    };
    const size_case sizes[] = {{0, 0}, {1, 1},  {1, 9},  {3, 3},  {5, 7},    {7, 2},
                               {9, 1}, {63, 5}, {64, 3}, {65, 4}, {257, 33}, {1000, 7}};
    for (int channels : {3, 4}) {
        for (const auto kind : testing::all_image_classes) {
            for (const size_case size : sizes) {
                const bytes pixels =
                    testing::make_image(kind, size.width, size.height, size.width + size.height, channels);
                EXPECT_TRUE(
                    testing::same_bytes(encode_whole(pixels, static_cast<std::uint8_t>(channels), GetParam()),
                                        testing::plain_qoi_encode(pixels, channels)))
                    << image_class_name(kind) << " " << size.width << "x" << size.height << " x" << channels;
            }
        }
        // Runs of every length around the 62-pixel limit, the run-skipping
        // probe (8 pixels) and the stretch's sizes, closed by a new colour or
        // open at the end.
        for (std::size_t length = 1; length <= 140; ++length) {
            const bytes pixels = runs_of(length, 3, channels);
            EXPECT_EQ(encode_whole(pixels, static_cast<std::uint8_t>(channels), GetParam()),
                      testing::plain_qoi_encode(pixels, channels))
                << "runs of " << length << " x" << channels;
        }
    }
}

// New pixels after runs of every length that matters (none between two new
// pixels, every offset within a group and a probe, around the 62-pixel
// limit), each taking another chunk in turn: DIFF, LUMA, RGB, an index hit,
// and for four channels RGBA.
bytes runs_between_new_pixels(int channels)
{
    bytes pixels;
    std::uint8_t colour[4] = {10, 20, 30, 255};
    const auto put = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            pixels.insert(pixels.end(), colour, colour + channels);
        }
    };
    put(1);
    colour[0] = 90;
    put(6);
    const std::size_t gaps[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11, 12,
                                15, 19, 20, 21, 31, 60, 61, 62, 63, 64, 124, 125};
    std::size_t turn = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t gap : gaps) {
            switch (turn++ % 5) {
            case 0: colour[1] = static_cast<std::uint8_t>(colour[1] + 1); break;   // DIFF
            case 1: colour[1] = static_cast<std::uint8_t>(colour[1] + 20); break;  // LUMA
            case 2: colour[2] = static_cast<std::uint8_t>(colour[2] + 100); break; // RGB
            case 3:
                colour[0] = 90;
                colour[1] = 20;
                colour[2] = 30;
                break; // often an index hit
            default: colour[3] = channels == 4 ? static_cast<std::uint8_t>(colour[3] - 1) : 255; // RGBA
            }
            put(1 + gap);
        }
    }
    return pixels;
}

// Whole, and cut into pieces of every length up to past a group and a
// probe, so that each new pixel also comes right before and after a piece's
// end, in a group, in the tail and after a probe.
TEST_P(EncoderImplementations, RunsOfEveryLengthMatchThePlainEncoderWhereverPiecesEnd)
{
    for (int channels : {3, 4}) {
        const bytes pixels = runs_between_new_pixels(channels);
        const bytes want = testing::plain_qoi_encode(pixels, channels);
        EXPECT_TRUE(
            testing::same_bytes(encode_whole(pixels, static_cast<std::uint8_t>(channels), GetParam()), want))
            << channels << " channels, whole";
        for (std::size_t piece_pixels = 1; piece_pixels <= 24; ++piece_pixels) {
            EXPECT_TRUE(
                testing::same_bytes(encode_in_pieces(pixels, channels, piece_pixels, GetParam()), want))
                << channels << " channels, pieces of " << piece_pixels;
        }
    }
}

// A pixel on each side of every boundary of the chunk choice: `before`
// then `after`, in blue, green, red (, alpha).
struct boundary_case {
    std::string name;
    bytes before, after;
};

// `base` with red, green and blue moved by dr, dg, db, modulo 256.
bytes moved(const bytes& base, int dr, int dg, int db)
{
    bytes pixel = base;
    pixel[0] = static_cast<std::uint8_t>(pixel[0] + db);
    pixel[1] = static_cast<std::uint8_t>(pixel[1] + dg);
    pixel[2] = static_cast<std::uint8_t>(pixel[2] + dr);
    return pixel;
}

std::vector<boundary_case> chunk_boundaries(int channels)
{
    const bytes base = channels == 3 ? bytes{100, 100, 100} : bytes{100, 100, 100, 200};
    std::vector<boundary_case> cases;
    const char* const component[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        for (int d : {-3, -2, 1, 2}) { // DIFF carries -2..1
            cases.push_back({std::string("diff ") + component[c] + " " + std::to_string(d), base,
                             moved(base, c == 0 ? d : 0, c == 1 ? d : 0, c == 2 ? d : 0)});
        }
    }
    for (int vg : {-33, -32, 31, 32}) { // LUMA carries -32..31 in green
        cases.push_back({"luma green " + std::to_string(vg), base, moved(base, vg, vg, vg)});
    }
    for (int vg_x : {-9, -8, 7, 8}) { // and -8..7 in red and blue minus green
        cases.push_back({"luma red " + std::to_string(vg_x), base, moved(base, 5 + vg_x, 5, 5)});
        cases.push_back({"luma blue " + std::to_string(vg_x), base, moved(base, 5, 5, 5 + vg_x)});
    }
    // Components wrap: 255 -> 0 is +1, 0 -> 255 is -1.
    const bytes top = channels == 3 ? bytes{255, 255, 255} : bytes{255, 255, 255, 200};
    cases.push_back({"wrap up", top, moved(top, 1, 1, 1)});
    cases.push_back({"wrap down", moved(top, 1, 1, 1), top});
    cases.push_back({"wrap luma", top, moved(top, 20, 21, 22)});
    if (channels == 4) {
        bytes alpha_changed = base;
        alpha_changed[3] = 201;
        cases.push_back({"alpha 1 up, colour same", base, alpha_changed});
        cases.push_back({"alpha 1 down, diff colour", alpha_changed, moved(base, 1, 0, 0)});
    }
    return cases;
}

bytes noise_pixels(std::size_t count, int channels, std::uint32_t seed)
{
    std::mt19937 random(seed);
    bytes pixels(count * channels);
    for (std::uint8_t& byte : pixels) {
        byte = static_cast<std::uint8_t>(random());
    }
    return pixels;
}

bytes concatenated(std::initializer_list<bytes> parts)
{
    bytes joined;
    for (const bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Each boundary is reached in every way the encoder can meet a pixel: in a
// group of new pixels, right after an all-repeat group and its probes, in
// the tail of too few pixels for a group, and as the first pixel of a new
// piece.
TEST_P(EncoderImplementations, EveryBoundaryOfTheChunkChoiceInEveryPath)
{
    for (int channels : {3, 4}) {
        const auto channel_count = static_cast<std::uint8_t>(channels);
        for (const boundary_case& c : chunk_boundaries(channels)) {
            const bytes noise = noise_pixels(20, channels, 1);
            struct path {
                const char* name;
                bytes pixels;
                std::size_t cut; // pixels in the first piece
            };
            const path paths[] = {
                {"in a group", concatenated({noise, c.before, c.after, noise}), 0},
                {"after a run", concatenated({noise, repeat(c.before, 40), c.after, noise}), 0},
                {"in the tail", concatenated({noise_pixels(32, channels, 2), c.before, c.after}), 0},
                {"piece boundary", concatenated({noise, c.before, c.after, noise}), 21},
            };
            for (const path& m : paths) {
                const bytes want = testing::plain_qoi_encode(m.pixels, channels);
                const std::size_t pixel_count = m.pixels.size() / channels;
                const bytes have = m.cut == 0 ? encode_whole(m.pixels, channel_count, GetParam())
                                              : encode_in_pieces(m.pixels, channels, m.cut, GetParam());
                EXPECT_TRUE(testing::same_bytes(have, want)) << c.name << ", " << m.name << ", " << channels
                                                             << " channels, " << pixel_count << " pixels";
            }
        }
    }
}

// The worst case fills encode_bound() up to its store slack: a run carried
// in from the previous piece, then every pixel a full RGB (or RGBA) chunk.
// The buffers are exactly the bound's size, so any store past them shows
// under AddressSanitizer, whatever the piece's length.
TEST_P(EncoderImplementations, WorstCaseFillsTheBoundToItsSlack)
{
    for (int channels : {3, 4}) {
        const auto channel_count = static_cast<std::uint8_t>(channels);
        for (std::size_t count = 1; count <= 80; ++count) {
            // All different (no index hit), green jumping by 91 (beyond
            // LUMA), alpha changing every pixel for four channels.
            bytes pixels;
            for (std::size_t i = 0; i < count; ++i) {
                pixels.insert(pixels.end(),
                              {static_cast<std::uint8_t>(i * 53), static_cast<std::uint8_t>(64 + i * 91),
                               static_cast<std::uint8_t>(128 + i * 37)});
                if (channels == 4) {
                    pixels.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 0x10 : 0x90));
                }
            }
            const bytes opening(channels == 3 ? bytes{7, 7, 7, 7, 7, 7} : bytes{7, 7, 7, 7, 7, 7, 7, 7});
            qoi_encoder encoder(channel_count, GetParam());
            bytes first(qoi_encoder::encode_bound(2, channel_count));
            const std::size_t first_used = encoder.encode(opening, first); // leaves a run of 1 open
            bytes second(qoi_encoder::encode_bound(count, channel_count));
            const std::size_t second_used = encoder.encode(pixels, second);
            EXPECT_EQ(second_used + qoi_encoder::store_slack, second.size())
                << count << " pixels, " << channels << " channels";
            bytes last(qoi_encoder::finish_bound);
            const std::size_t last_used = encoder.finish(last);

            bytes have(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first_used));
            have.insert(have.end(), second.begin(),
                        second.begin() + static_cast<std::ptrdiff_t>(second_used));
            have.insert(have.end(), last.begin(), last.begin() + static_cast<std::ptrdiff_t>(last_used));
            EXPECT_TRUE(testing::same_bytes(
                have, testing::plain_qoi_encode(concatenated({opening, pixels}), channels)))
                << count << " pixels, " << channels << " channels";
        }
    }
}

TEST_P(EncoderImplementations, FinishFillsItsBoundWithAnOpenRun)
{
    qoi_encoder encoder(3, GetParam());
    const bytes pixels = repeat({9, 9, 9}, 3);
    bytes out(qoi_encoder::encode_bound(3, 3));
    (void)encoder.encode(pixels, out);
    bytes last(qoi_encoder::finish_bound);
    EXPECT_EQ(encoder.finish(last), qoi_encoder::finish_bound);
    EXPECT_EQ(last, with_marker({0xC1}));
}

// The index position of a blue, green, red pixel (opaque).
unsigned position_of(const bytes& bgr)
{
    return (bgr[2] * 3u + bgr[1] * 5u + bgr[0] * 7u + 255u * 11u) % 64u;
}

// `count` different opaque colours that all take index position `position`.
std::vector<bytes> colours_at(unsigned position, std::size_t count)
{
    std::vector<bytes> colours;
    for (unsigned value = 0; colours.size() < count; ++value) {
        const bytes colour{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 77};
        if (position_of(colour) == position) {
            colours.push_back(colour);
        }
    }
    return colours;
}

// Content where an encoder that works on groups of pixels meets its special
// cases: pixels equal to the starting black at the image's start (never
// stored in the index), a black after them that must not hit; runs around
// the longest (61, 62, 63, 124) starting at every offset of sixteen pixels,
// so that they end at and across group edges; a group of new pixels all at
// one index position, repeating each other; and every position in turn.
struct lane_group_case {
    std::string name;
    bytes pixels;
};

std::vector<lane_group_case> lane_group_cases()
{
    const bytes black{0, 0, 0};
    const bytes same_place = colours_at(position_of(black), 1)[0];
    std::vector<lane_group_case> cases;
    for (std::size_t lead : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        cases.push_back({"leading black " + std::to_string(lead) + ", red, black",
                         concatenated({repeat(black, lead), {0, 0, 255}, black, noise_pixels(20, 3, 5)})});
        cases.push_back(
            {"leading black " + std::to_string(lead) + ", black's position, black",
             concatenated({repeat(black, lead), same_place, black, same_place, noise_pixels(20, 3, 6)})});
    }
    for (std::size_t length : {61u, 62u, 63u, 124u}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            const bytes colour{static_cast<std::uint8_t>(offset), 9, static_cast<std::uint8_t>(length)};
            cases.push_back({"run of " + std::to_string(length) + " at offset " + std::to_string(offset),
                             concatenated({noise_pixels(offset, 3, 7),
                                           colour,
                                           repeat(colour, length),
                                           {colour[0], colour[1], 200}, // only its last byte differs
                                           repeat(colour, length - 1),
                                           noise_pixels(20, 3, 8)})});
        }
    }
    for (std::size_t length = 2; length <= 16; ++length) { // every run inside a group of sixteen
        cases.push_back({"short runs of " + std::to_string(length) + " in a row", runs_of(length, 40, 3)});
    }
    const std::vector<bytes> crowd = colours_at(21, 16);
    bytes one_place = noise_pixels(3, 3, 9);
    for (std::size_t i = 0; i < 48; ++i) {
        one_place = concatenated({one_place, crowd[(i * 7) % (i < 16 ? 16 : 3)]});
    }
    cases.push_back({"sixteen colours at one position, then three taking turns", one_place});
    // A colour again after `gap` pixels at other positions (a hit), and
    // after another colour at its position among them (a miss).
    const std::vector<bytes> pair = colours_at(40, 2);
    for (std::size_t gap = 1; gap <= 16; ++gap) {
        bytes between;
        for (std::size_t i = 1; i < gap; ++i) {
            between = concatenated({between, colours_at(static_cast<unsigned>(i), 1)[0]});
        }
        // The first pixel at every lane of the second group (an image's
        // first group may be taken the plain way), whole groups after.
        for (std::size_t offset = 16; offset < 32; ++offset) {
            const bytes lead = noise_pixels(offset, 3, 10);
            const bytes tail = noise_pixels(32, 3, 11);
            const std::string where = " apart from offset " + std::to_string(offset);
            cases.push_back({"same colour " + std::to_string(gap) + where,
                             concatenated({lead, pair[0], between, pair[0], tail})});
            cases.push_back({"same position " + std::to_string(gap) + where,
                             concatenated({lead, pair[0], between, pair[1], pair[0], tail})});
        }
    }
    bytes every_place;
    for (unsigned round = 0; round < 3; ++round) {
        for (unsigned position = 0; position < 64; ++position) {
            every_place = concatenated({every_place, colours_at(position, 2)[round == 1 ? 1 : 0]});
        }
    }
    cases.push_back({"every position, one colour each, twice, another between", every_place});
    // A run that ends with a group's end, at every offset (so, for
    // groups of 8 and 16, that whole groups of it repeat), then pixels whose
    // bytes are the run's in another order, which the probe after the run's
    // last group meets first: a probe that built its pattern in the wrong
    // byte order (red, green, blue) or out of phase would take them for the
    // run.
    const bytes colour{1, 2, 3};
    const bytes reorderings[] = {{3, 2, 1}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}};
    for (const bytes& other : reorderings) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            cases.push_back({"a run of 33 at offset " + std::to_string(offset) +
                                 ", then its bytes reordered " + std::to_string(other[0]) +
                                 std::to_string(other[1]) + std::to_string(other[2]),
                             concatenated({noise_pixels(offset, 3, 12), repeat(colour, 33), repeat(other, 40),
                                           noise_pixels(20, 3, 13)})});
        }
    }
    return cases;
}

TEST_P(EncoderImplementations, LaneGroupEdgeCasesMatchThePlainEncoder)
{
    for (const lane_group_case& c : lane_group_cases()) {
        const bytes want = testing::plain_qoi_encode(c.pixels, 3);
        EXPECT_TRUE(testing::same_bytes(encode_whole(c.pixels, 3, GetParam()), want)) << c.name << ", whole";
        // Pieces ending mid-group and pieces of one pixel.
        for (std::size_t piece_pixels : {1u, 5u, 8u, 13u, 16u, 17u, 31u}) {
            EXPECT_TRUE(testing::same_bytes(encode_in_pieces(c.pixels, 3, piece_pixels, GetParam()), want))
                << c.name << ", pieces of " << piece_pixels;
        }
    }
}

TEST(QoiHeader, IsMagicBigEndianSizeChannelsAndColorspace)
{
    const qoi_header header = make_qoi_header({0x01020304, 0xA0B0C0D0, 3, 0});
    const bytes want{'q', 'o', 'i', 'f', 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 3, 0};
    EXPECT_EQ(bytes(header.bytes.begin(), header.bytes.end()), want);
}

// Both rules at their edges. The reference decoder's rule never holds
// alone: every image it refuses, ffmpeg refuses too.
TEST(QoiReaders, RefuseExactlyWhereTheirRulesSay)
{
    struct refusal_case {
        std::uint32_t width, height;
        bool reference_decoder, ffmpeg;
    };
    const refusal_case cases[] = {
        {0, 0, true, true}, // empty images: both refuse them
        {0, 4000000000u, true, true},
        {4000000000u, 0, true, true},
        {1, 1, false, false},
        // ffmpeg pads the width to a multiple of 64: 1 to 64 count as 64.
        {1, 1397973, false, false}, // 8 x 192 x (1397973 + 128) < 2^31 - 1
        {1, 1397974, false, true},
        {64, 1397974, false, true},
        {65, 1048447, false, false}, // 65 counts as 128
        {65, 1048448, false, true},
        {16255, 16255, false, false}, // 16255 counts as 16256: (16256 + 128) x (16255 + 128) < 2^28
        {16255, 16256, false, true},
        {16256, 16256, false, true}, // (16256 + 128)^2 = 2^28
        {2080704, 1, false, false},
        {2080705, 1, false, true}, // counts as 2080768
        {2080768, 1, false, true},
        {20000, 19999, false, true},
        {20000, 20000, true, true}, // height >= 400,000,000 / 20000
        {7, 57142856, false, true},
        {7, 57142857, true, true}, // 400,000,000 / 7 = 57,142,857
        {200000000, 1, false, true},
        {200000001, 1, true, true}, // the division truncates: 1 >= 400,000,000 / 200,000,001
        {0xFFFFFFFFu, 0xFFFFFFFFu, true, true},
    };
    for (const refusal_case& c : cases) {
        const qoi_reader_refusals have = readers_refusing(c.width, c.height);
        EXPECT_EQ(have.reference_decoder, c.reference_decoder) << c.width << " x " << c.height;
        EXPECT_EQ(have.ffmpeg, c.ffmpeg) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace qoify
