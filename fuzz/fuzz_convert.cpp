// Fuzz target over the whole in-memory conversion: the bytes are read as a
// BMP by the real reader and, when accepted, encoded by the real encoder.
// An input may be refused only by the format check or as too large (the
// allocation failure); once accepted, any failure is a finding, and so is
// an index failure anywhere. For accepted inputs it asserts that the
// reader's pixels match an independent reading of the BMP layout, that
// encoding is repeatable and equal on every encoder implementation the processor
// runs, whole or through the program's conversion loop (its block sizes
// and flushing included), and that the stream decodes back to the pixels;
// and the same for the pixel bytes taken as four-channel pixels.
#include "bitmap/bitmap.hpp"
#include "conversion/conversion.hpp"
#include "memory_input.hpp"
#include "qoi/qoi_encoder.hpp"
#include "qoi/qoi_file.hpp"
#include "shared/failure.hpp"
#include "support/qoi_decoder.hpp"
#include "support/tested_implementations.hpp"
#include "support/whole_image.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace qoify;

// Larger images are checked up to the size decision only; converting them
// would only make the fuzzer slow. One row of this many pixels is still
// longer than the reader's block, so rows read in pieces stay reachable.
constexpr std::uint64_t fuzz_pixels_max_incl = 1u << 18;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

bitmap_input open_in_memory(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = open_bytes_as_file(data, size);
    check(file != nullptr, "cannot open the input as a file");
    return bitmap_input(file_handle(file), "fuzz.bmp");
}

// The pixels as the BMP layout defines them, read byte by byte: rows of
// row_stride bytes from the pixel data offset, bottom-up unless the height
// is negative, and 0 past the end of the file.
std::vector<std::uint8_t> model_pixels(const std::uint8_t* data, std::size_t size,
                                       const bitmap_geometry& geometry)
{
    std::vector<std::uint8_t> pixels;
    if (geometry.row_bytes == 0) {
        return pixels; // rows without pixels, however many
    }
    pixels.reserve(geometry.pixel_bytes_size);
    for (std::uint64_t y = 0; y < geometry.height; ++y) {
        const std::uint64_t stored_row = geometry.top_down ? y : geometry.height - 1 - y;
        const std::uint64_t row_start = geometry.pixel_data_offset + stored_row * geometry.row_stride;
        for (std::uint64_t x = 0; x < geometry.row_bytes; ++x) {
            const std::uint64_t at = row_start + x;
            pixels.push_back(at < size ? data[at] : 0);
        }
    }
    return pixels;
}

// The whole conversion as the program runs it, into memory: the shipped
// loop, with its block sizes and flushing.
std::vector<std::uint8_t> convert_in_memory(const std::uint8_t* data, std::size_t size,
                                            const bitmap_geometry& geometry,
                                            encoder_implementation implementation)
{
    bitmap_input input = open_in_memory(data, size);
    qoi_memory_sink sink;
    convert_bitmap(input, geometry, sink, implementation);
    return sink.file();
}

// The encoder's four-channel mode, which no BMP qoify reads reaches: the
// same bytes taken as blue, green, red, alpha pixels (alpha changes give
// RGBA chunks) encode equally on every implementation and decode back to them.
void check_four_channels(const std::vector<std::uint8_t>& bytes)
{
    const std::span<const std::uint8_t> pixels(bytes.data(), bytes.size() - bytes.size() % 4);
    const std::vector<std::uint8_t> stream = testing::qoi_encode(pixels, 4);
    for (const encoder_implementation implementation : testing::tested_encoder_implementations()) {
        check(testing::qoi_encode(pixels, 4, implementation) == stream,
              "encoder implementations differ on four channels");
    }
    std::string error;
    const auto decoded = testing::decode_qoi_stream(stream, pixels.size() / 4, 4, error);
    check(decoded.has_value() && decoded->length == stream.size(), "the four-channel stream does not decode");
    check(std::equal(pixels.begin(), pixels.end(), decoded->pixels.begin(), decoded->pixels.end()),
          "the four-channel stream decodes to other pixels");
}

void convert(const std::uint8_t* data, std::size_t size)
{
    bitmap_input input = open_in_memory(data, size);
    const bitmap_headers headers = read_bitmap_headers(input);
    if (!check_bitmap_format(headers.info).supported()) {
        return;
    }
    std::optional<bitmap_geometry> planned;
    try {
        planned.emplace(plan_conversion(headers));
    } catch (const failure& refused) {
        check(refused.kind() == failure_kind::memory, "a refusal other than the size limit");
        return;
    }
    const bitmap_geometry& geometry = *planned;
    const std::uint64_t pixel_count = geometry.pixel_count;
    if (pixel_count > fuzz_pixels_max_incl) {
        return;
    }
    const std::vector<std::uint8_t> pixels = testing::load_pixel_bytes(input).pixel_bytes;
    const std::vector<std::uint8_t> expected = model_pixels(data, size, geometry);
    check(pixels == expected, "the reader's pixels differ from the BMP layout");

    const std::vector<std::uint8_t> stream = testing::qoi_encode(pixels, 3);
    check(testing::qoi_encode(pixels, 3) == stream, "encoding twice gave different bytes");
    const qoi_header header = make_qoi_header({geometry.width, geometry.height, 3, 0});
    std::vector<std::uint8_t> file(header.bytes.begin(), header.bytes.end());
    file.insert(file.end(), stream.begin(), stream.end());
    // Every implementation the processor runs (and the emulated AVX-512 one,
    // where built), on whole pixels and through the program's own
    // conversion loop.
    for (const encoder_implementation implementation : testing::tested_encoder_implementations()) {
        check(testing::qoi_encode(pixels, 3, implementation) == stream, "encoder implementations differ");
        check(convert_in_memory(data, size, geometry, implementation) == file,
              "the conversion differs from whole encoding");
    }
    std::string error;
    const auto decoded = testing::decode_qoi_stream(stream, pixel_count, 3, error);
    check(decoded.has_value() && decoded->length == stream.size(), "the stream does not decode");
    check(decoded->pixels == expected, "the stream decodes to other pixels");
    check_four_channels(pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        convert(data, size);
    } catch (const std::exception& escaped) {
        std::fprintf(stderr, "fuzz finding: an accepted input failed: %s\n", escaped.what());
        std::abort();
    }
    return 0;
}
