/*
 * Builds a list of odd and broken bitmaps, each paired with the result a conversion must give.
 * Most cases start from one valid 70-byte file of 2 x 2 pixels and change a single field or cut
 * the end off, so that a failure points to one cause. Small helpers fill in the expectations that
 * cases of the same outcome share. For the cases that convert, expected_qoi_file turns the
 * expected pixels into the exact output bytes, or writes the runs directly when the image is too
 * large to hold as a pixel list.
 */
#include "support/hostile_bmps.hpp"

#include "support/plain_encoder.hpp"
#include "support/sample_image.hpp"

#include <cstdint>

namespace qoify::testing {

namespace {

// These must agree with the 12 bytes of sample_pixels() and with the "2 x 2 x 3" and 12 written
// out in the helpers below. A row is 6 pixel bytes plus 2 of padding, so the file has 54 + 2 * 8 =
// 70 bytes.
constexpr std::uint32_t base_width = 2, base_height = 2;

// The sample the command-line tests share.
bytes base_pixels()
{
    return sample_pixels();
}

bytes base_file()
{
    return make_bmp({.width = base_width, .height = base_height}, base_pixels());
}

// For changes that must not matter: the result is the same as for the unchanged base file.
hostile_bmp converted_as_base(std::string name, bytes file)
{
    return {.name = std::move(name),
            .file = std::move(file),
            .dimensions = "2 x 2 x 3",
            .width = base_width,
            .height = base_height,
            .pixels = base_pixels()};
}

// For files with none of their pixel data: the conversion still succeeds, with every pixel black
// and a warning that counts the missing bytes.
hostile_bmp black(std::string name, bytes file, std::uint64_t missing)
{
    return {.name = std::move(name),
            .file = std::move(file),
            .dimensions = "2 x 2 x 3",
            .missing_bytes = missing,
            .width = base_width,
            .height = base_height,
            .pixels = bytes(12, 0)};
}

// Width, height and pixels stay at their defaults, since no image comes out. The dimensions are
// still expected, as they are printed before the failure.
hostile_bmp too_large(std::string name, bytes file, std::string dimensions)
{
    return {.name = std::move(name),
            .file = std::move(file),
            .dimensions = std::move(dimensions),
            .outcome = hostile_outcome::too_large};
}

hostile_bmp refused(std::string name, bytes file, std::string dimensions, std::vector<std::string> refusals)
{
    return {.name = std::move(name),
            .file = std::move(file),
            .dimensions = std::move(dimensions),
            .outcome = hostile_outcome::refused,
            .refusals = std::move(refusals)};
}

bytes patched_u32(std::size_t offset, std::uint32_t value)
{
    bytes file = base_file();
    put_u32(file, offset, value);
    return file;
}

// The length must not exceed the 70 bytes of the base file, or the range would run past its end.
bytes prefix(std::size_t length)
{
    const bytes file = base_file();
    return bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

const char* const not_24_bit = "Images should be 24bit colour.";
const char* const compressed = "Images should be uncompressed (raw).";
const char* const both_refuse = "the QOI format's reference decoder and ffmpeg refuse";

void add_length_cases(std::vector<hostile_bmp>& cases)
{
    // All three cuts end before the width at offset 18, so each size and the bit count read as 0.
    // The bit count alone then causes the refusal.
    for (std::size_t length : {0u, 1u, 13u}) {
        cases.push_back(
            refused("length_" + std::to_string(length), prefix(length), "0 x 0 x 0", {not_24_bit}));
    }
    // From 30 bytes on the fields that matter are present; the pixels are not.
    for (std::size_t length : {30u, 53u}) {
        // At 30 bytes the file ends right after the bit count, so the compression field is absent
        // and has to read as 0, uncompressed. At 53 only the last header byte is gone.
        cases.push_back(black("length_" + std::to_string(length), prefix(length), 12));
    }
    // Four pixels take 12 bytes, a multiple of 4, so there is no padding and the byte removed from
    // the end is a pixel byte.
    bytes short_last_row = make_bmp({.width = 4, .height = 2}, bytes(24, 0x77));
    short_last_row.pop_back();
    bytes pixels(24, 0x77);
    pixels[11] = 0; // the last stored row is the top row
    // The cut falls inside the bottom row's 2 bytes of padding: its 6 pixel
    // bytes are all there, the top row's are not.
    bytes inside_padding = prefix(61);
    bytes top_row_missing = base_pixels();
    std::fill(top_row_missing.begin(), top_row_missing.begin() + 6, 0);
    // The missing count covers pixel bytes only. The cut removes 70 - 61 = 9 bytes, but 3 of them
    // are padding, which leaves 6.
    cases.push_back({.name = "cut_inside_row_padding",
                     .file = inside_padding,
                     .dimensions = "2 x 2 x 3",
                     .missing_bytes = 6,
                     .width = 2,
                     .height = 2,
                     .pixels = top_row_missing});
    cases.push_back({.name = "last_row_one_byte_short",
                     .file = short_last_row,
                     .dimensions = "4 x 2 x 3",
                     .missing_bytes = 1,
                     .width = 4,
                     .height = 2,
                     .pixels = pixels});
}

// These fields hold wrong values while the rest of the file is intact, so the output must equal
// that of the base file. A reader that trusted one of the sizes would try to skip or allocate
// about 4 GiB.
void add_ignored_field_cases(std::vector<hostile_bmp>& cases)
{
    bytes signature = base_file();
    signature[0] = 'X';
    signature[1] = 'Y';
    cases.push_back(converted_as_base("wrong_signature", signature));
    cases.push_back(converted_as_base("huge_bi_clr_used", patched_u32(bi_clr_used_offset, 0xFFFFFFFF)));
    cases.push_back(converted_as_base("huge_bi_size_image", patched_u32(bi_size_image_offset, 0xFFFFFFFF)));
    cases.push_back(converted_as_base("huge_bf_size", patched_u32(bf_size_offset, 0xFFFFFFFF)));
}

void add_offset_cases(std::vector<hostile_bmp>& cases)
{
    // Offsets 0 and 20 both point into the headers. The unchanged pixels are expected, so reading
    // has to start at byte 54 instead.
    cases.push_back(converted_as_base("off_bits_0", patched_u32(bf_off_bits_offset, 0)));
    cases.push_back(converted_as_base("off_bits_below_54", patched_u32(bf_off_bits_offset, 20)));
    const auto size = static_cast<std::uint32_t>(base_file().size());
    // An offset equal to the file size, 70, is the first one that leaves no pixel byte at all. It
    // counts as missing data, not as a refusal.
    cases.push_back(black("off_bits_file_size", patched_u32(bf_off_bits_offset, size), 12));
    cases.push_back(black("off_bits_past_end", patched_u32(bf_off_bits_offset, size + 1000), 12));
    // Adding even one row to this offset would wrap in 32 bits and land back inside the file.
    cases.push_back(black("off_bits_max", patched_u32(bf_off_bits_offset, 0xFFFFFFFF), 12));
}

void add_size_cases(std::vector<hostile_bmp>& cases)
{
    cases.push_back({.name = "width_0",
                     .file = patched_u32(bi_width_offset, 0),
                     .dimensions = "0 x 2 x 3",
                     .width = 0,
                     .height = 2});
    // Found by fuzzing: half a billion empty rows, in a 30-byte file.
    bytes empty_rows = make_header_only_bmp(0, 0x1E000000);
    // Thirty bytes keep the width, height and bit count. With a width of 0 no pixel byte is
    // missing, so no warning is expected, and the time taken must not depend on the number of
    // rows.
    empty_rows.resize(30);
    cases.push_back({.name = "width_0_height_503316480",
                     .file = empty_rows,
                     .dimensions = "0 x 503316480 x 3",
                     .width = 0,
                     .height = 0x1E000000});
    // The width is read as unsigned: -2 becomes 4294967294. Only the height has a meaning for its
    // sign.
    cases.push_back(
        too_large("width_negative", patched_u32(bi_width_offset, 0xFFFFFFFE), "4294967294 x 2 x 3"));
    cases.push_back(
        too_large("width_7fffffff", patched_u32(bi_width_offset, 0x7FFFFFFF), "2147483647 x 2 x 3"));
    // Three bytes a pixel make 2147483649, which is 2^31 + 1, so a row size held in a signed
    // 32-bit integer would overflow.
    cases.push_back(
        too_large("width_2aaaaaab", patched_u32(bi_width_offset, 0x2AAAAAAB), "715827883 x 2 x 3"));
    // Here a row is 3 * 1431655765 = 4294967295 bytes, the largest 32-bit value. Rounding it up to
    // a multiple of 4 in 32 bits would give 0.
    cases.push_back(
        too_large("width_55555555", patched_u32(bi_width_offset, 0x55555555), "1431655765 x 2 x 3"));
    cases.push_back({.name = "height_0",
                     .file = patched_u32(bi_height_offset, 0),
                     .dimensions = "2 x 0 x 3",
                     .width = 2,
                     .height = 0});
    // A negative height means the rows are stored from the top down. It prints as 2, and the
    // pixels come out in the same order as in the base file.
    cases.push_back(converted_as_base("height_negative_top_down",
                                      make_bmp({.width = 2, .height = 2, .top_down = true}, base_pixels())));
    // The one negative height whose magnitude, 2147483648, does not fit in a signed 32-bit
    // integer, so it cannot be negated there.
    cases.push_back(
        too_large("height_int32_min", patched_u32(bi_height_offset, 0x80000000), "2 x 2147483648 x 3"));
    cases.push_back(
        too_large("height_7fffffff", patched_u32(bi_height_offset, 0x7FFFFFFF), "2 x 2147483647 x 3"));
    // 536870906 pixels are the most an image may have: its QOI stream at
    // its worst, 4 bytes a pixel plus 22, must stay below 2^31 bytes.
    cases.push_back(too_large("pixels_536870907", make_header_only_bmp(536870907, 1), "536870907 x 1 x 3"));
    cases.push_back(too_large("size_32768x32769", make_header_only_bmp(32768, 32769), "32768 x 32769 x 3"));
    // The product is exactly 2^32, which would be 0 pixels in 32-bit arithmetic and pass a limit
    // check.
    cases.push_back(too_large("size_65536x65536", make_header_only_bmp(65536, 65536), "65536 x 65536 x 3"));
    cases.push_back(too_large("header_only_3000000x2000000", make_header_only_bmp(3000000, 2000000),
                              "3000000 x 2000000 x 3"));
    // Small enough to convert, and large enough that some QOI readers
    // refuse them: a warning names which.
    cases.push_back({.name = "header_only_20000x20000",
                     .file = make_header_only_bmp(20000, 20000),
                     .dimensions = "20000 x 20000 x 3",
                     .missing_bytes = 1200000000,
                     .width = 20000,
                     .height = 20000,
                     .all_black = true,
                     .refusing_readers = both_refuse});
    cases.push_back({.name = "header_only_400000001x1",
                     .file = make_header_only_bmp(400000001, 1),
                     .dimensions = "400000001 x 1 x 3",
                     .missing_bytes = 1200000003,
                     .width = 400000001,
                     .height = 1,
                     .all_black = true,
                     .refusing_readers = both_refuse});
    // ffmpeg's limit, at its edge (it pads the width to a multiple of 64).
    cases.push_back({.name = "header_only_2080705x1",
                     .file = make_header_only_bmp(2080705, 1),
                     .dimensions = "2080705 x 1 x 3",
                     .missing_bytes = 6242115,
                     .width = 2080705,
                     .height = 1,
                     .all_black = true,
                     .refusing_readers = "ffmpeg refuses"});
    // 2080704 is 32511 * 64 and needs no padding, so no reader is named. One pixel more, as in the
    // case above, pads to 2080768.
    cases.push_back({.name = "header_only_2080704x1",
                     .file = make_header_only_bmp(2080704, 1),
                     .dimensions = "2080704 x 1 x 3",
                     .missing_bytes = 6242112,
                     .width = 2080704,
                     .height = 1,
                     .all_black = true});
    // Tall and narrow: the warning names width and height each in its place.
    cases.push_back({.name = "header_only_65x1048448",
                     .file = make_header_only_bmp(65, 1048448),
                     .dimensions = "65 x 1048448 x 3",
                     .missing_bytes = 204447360,
                     .width = 65,
                     .height = 1048448,
                     .all_black = true,
                     .refusing_readers = "ffmpeg refuses"});
}

// The 12-byte core header of OS/2-era files: 16-bit sizes at other offsets,
// and pixels right after its 26 bytes of headers.
void add_core_header_cases(std::vector<hostile_bmp>& cases)
{
    // Rows are stored bottom first, so the file's pixel data begins with 10, 11, 12, 13. A reader
    // that took this for a 40-byte header would find the pixel bytes 12 and 13 in place of the bit
    // count.
    const bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0, 0xF1, 0xF2};
    const bmp_layout core{.width = 3, .height = 2, .pixel_offset = core_headers_size, .core_header = true};
    cases.push_back({.name = "core_header",
                     .file = make_bmp(core, pixels),
                     .dimensions = "3 x 2 x 3",
                     .width = 3,
                     .height = 2,
                     .pixels = pixels});
    bmp_layout offset_inside = core;
    offset_inside.pixel_offset = 0; // reads from the end of the headers
    cases.push_back({.name = "core_header_offset_0",
                     .file = make_bmp(offset_inside, pixels),
                     .dimensions = "3 x 2 x 3",
                     .width = 3,
                     .height = 2,
                     .pixels = pixels});
    // Built as a single pixel and then patched, so the builder never has to allocate the claimed
    // size. 65535 is the most a 16-bit field can hold.
    bytes widest = make_bmp({.width = 1, .height = 1, .pixel_offset = core_headers_size, .core_header = true},
                            bytes{0, 0, 0});
    put_u16(widest, bc_width_offset, 0xFFFF);
    put_u16(widest, bc_height_offset, 0xFFFF);
    cases.push_back(too_large("core_header_65535x65535", widest, "65535 x 65535 x 3"));
    for (std::uint16_t bits : {8, 32}) {
        bmp_layout other = core;
        other.bit_count = bits;
        cases.push_back(refused("core_header_bits_" + std::to_string(bits), make_bmp(other, pixels),
                                "3 x 2 x " + std::to_string(bits / 8), {not_24_bit}));
    }
    // A 40-byte header that claims to be a core one is read as one.
    cases.push_back(refused("bi_size_12", patched_u32(bi_size_offset, 12), "2 x 0 x 0", {not_24_bit}));
}

// Every header ends where its size says: fields past it read as 0, and
// pixels never start inside it.
void add_header_size_cases(std::vector<hostile_bmp>& cases)
{
    // Nonzero where a 40-byte header's compression field would be.
    const bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0, 0xF1, 0xF2};
    // The headers end at 14 + 16 = 30, exactly where the compression field would start. The pixel
    // bytes found there must not be taken for it.
    cases.push_back(
        {.name = "os2_16_byte_header",
         .file = make_bmp({.width = 3, .height = 2, .pixel_offset = 30, .info_header_size = 16}, pixels),
         .dimensions = "3 x 2 x 3",
         .width = 3,
         .height = 2,
         .pixels = pixels});
    // With no usable offset the pixels follow the headers at 14 + 124 = 138, not at the usual 54.
    cases.push_back(
        {.name = "v5_header_offset_0",
         .file = make_bmp({.width = 3, .height = 2, .pixel_offset = 0, .info_header_size = 124}, pixels),
         .dimensions = "3 x 2 x 3",
         .width = 3,
         .height = 2,
         .pixels = pixels});
    cases.push_back(refused("bi_size_0", patched_u32(bi_size_offset, 0), "0 x 0 x 0", {not_24_bit}));
    // Width and height, then one byte of the planes: no bit count.
    cases.push_back(refused("bi_size_13", patched_u32(bi_size_offset, 13), "2 x 2 x 0", {not_24_bit}));
    // The pixels would start 4 GiB in: all missing.
    cases.push_back(black("bi_size_4294967295", patched_u32(bi_size_offset, 0xFFFFFFFF), 12));
}

void add_format_cases(std::vector<hostile_bmp>& cases)
{
    // Bit depths that are valid in other bitmaps, and some that are not, are all refused with the
    // same message.
    for (std::uint16_t bits : {0, 1, 8, 16, 32, 30000}) {
        bytes file = base_file();
        put_u16(file, bi_bit_count_offset, bits);
        // The channel count is the bit count divided by 8 and kept to 8 bits. For 30000 that is
        // 3750, whose low byte is 166, so the line reads "2 x 2 x 166".
        const std::string channels = std::to_string(static_cast<std::uint8_t>(bits >> 3));
        cases.push_back(refused("bits_" + std::to_string(bits), file, "2 x 2 x " + channels, {not_24_bit}));
    }
    // The bit count stays at 24, so the compression message is the only one expected.
    for (std::uint32_t compression = 1; compression <= 6; ++compression) {
        cases.push_back(refused("compression_" + std::to_string(compression),
                                patched_u32(bi_compression_offset, compression), "2 x 2 x 3", {compressed}));
    }
}

} // namespace

std::vector<hostile_bmp> hostile_bmps()
{
    std::vector<hostile_bmp> cases;
    add_length_cases(cases);
    add_ignored_field_cases(cases);
    add_offset_cases(cases);
    add_size_cases(cases);
    add_format_cases(cases);
    add_core_header_cases(cases);
    add_header_size_cases(cases);
    return cases;
}

// Only for cases whose outcome is converted; the others have no output to compare with.
bytes expected_qoi_file(const hostile_bmp& bmp)
{
    bytes file{'q', 'o', 'i', 'f'};
    // QOI stores its sizes with the highest byte first, unlike BMP, so the bytes are taken from
    // shift 24 down to 0.
    for (std::uint32_t value : {bmp.width, bmp.height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            file.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    file.push_back(3);
    file.push_back(0);
    if (bmp.all_black) {
        // Black continues the opaque black the stream starts from: runs only.
        const std::uint64_t pixels = std::uint64_t{bmp.width} * bmp.height;
        // A run chunk holds 1 to 62 pixels, as 0xC0 plus the length less one, so a full one is
        // 0xFD. For 2080704 pixels that is 33559 full runs and 46 pixels left, written as 0xED.
        file.insert(file.end(), pixels / 62, 0xFD);
        if (pixels % 62 != 0) {
            file.push_back(static_cast<std::uint8_t>(0xC0 | (pixels % 62 - 1)));
        }
        // The end marker is added by hand here, because this branch does not go through the
        // encoder.
        file.insert(file.end(), {0, 0, 0, 0, 0, 0, 0, 1});
        return file;
    }
    const bytes stream = plain_qoi_encode(bmp.pixels, 3);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

} // namespace qoify::testing
