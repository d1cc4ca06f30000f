/*
 * Reads a QOI stream back into pixels and checks its shape on the way. The file function checks
 * the magic, unpacks the 14-byte header, hands the rest to the stream function and demands that it
 * use up every byte. The stream function keeps the previous pixel and a table of 64 seen pixels,
 * and each chunk updates both before the next is read. A failure sets the error text and returns
 * nothing.
 */
#include "support/qoi_decoder.hpp"

#include <array>

namespace qoify::testing {

namespace {

struct rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const rgba&) const = default;
};

int position_of(const rgba& p)
{
    return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64;
}

constexpr std::array<std::uint8_t, 8> end_marker{0, 0, 0, 0, 0, 0, 0, 1};

} // namespace

std::optional<decoded_stream> decode_qoi_stream(std::span<const std::uint8_t> stream, std::size_t pixel_count,
                                                int channels, std::string& error)
{
    std::array<rgba, 64> index{};
    // The starting pixel is opaque black, while the table starts with zeros in all components,
    // alpha included.
    rgba previous{0, 0, 0, 255};
    decoded_stream result;
    result.pixels.reserve(pixel_count * static_cast<std::size_t>(channels));
    std::size_t pos = 0;
    // Must be asked before reading from the stream, as the reads themselves check no bounds.
    auto need = [&](std::size_t count) {
        if (pos + count > stream.size()) {
            error = "stream ends inside a chunk at byte " + std::to_string(pos);
            return false;
        }
        return true;
    };
    auto emit = [&](const rgba& p) {
        result.pixels.push_back(p.b);
        result.pixels.push_back(p.g);
        result.pixels.push_back(p.r);
        if (channels == 4) {
            result.pixels.push_back(p.a);
        }
    };
    std::size_t decoded = 0;
    while (decoded < pixel_count) {
        if (!need(1)) {
            return std::nullopt;
        }
        const std::uint8_t tag = stream[pos++];
        rgba pixel = previous;
        std::size_t repeat = 1;
        // Tested first: by their top two bits alone these tags would read as runs of 63 and 64.
        if (tag == 0xFE || tag == 0xFF) {
            const std::size_t extra = tag == 0xFE ? 3 : 4;
            if (!need(extra)) {
                return std::nullopt;
            }
            // Red comes first in the stream, while emit writes blue first. Without an alpha byte
            // the previous alpha stays.
            pixel.r = stream[pos];
            pixel.g = stream[pos + 1];
            pixel.b = stream[pos + 2];
            if (tag == 0xFF) {
                pixel.a = stream[pos + 3];
            }
            pos += extra;
        } else if ((tag >> 6) == 0) {
            pixel = index[tag & 63];
        } else if ((tag >> 6) == 1) {
            // Each two-bit field has a bias of 2, so 0x7F adds 1 to red, green and blue. The casts
            // wrap modulo 256: 255 + 1 is 0.
            pixel.r = static_cast<std::uint8_t>(previous.r + ((tag >> 4) & 3) - 2);
            pixel.g = static_cast<std::uint8_t>(previous.g + ((tag >> 2) & 3) - 2);
            pixel.b = static_cast<std::uint8_t>(previous.b + (tag & 3) - 2);
        } else if ((tag >> 6) == 2) {
            if (!need(1)) {
                return std::nullopt;
            }
            // The bytes 0xAA 0xA5 give vg 42 - 32 = 10, red 10 + 10 - 8 = 12 and blue 10 + 5 - 8 =
            // 7.
            const int vg = (tag & 63) - 32;
            const std::uint8_t second = stream[pos++];
            pixel.r = static_cast<std::uint8_t>(previous.r + vg + (second >> 4) - 8);
            pixel.g = static_cast<std::uint8_t>(previous.g + vg);
            pixel.b = static_cast<std::uint8_t>(previous.b + vg + (second & 15) - 8);
        } else {
            // The length is stored less one: 0xC4 repeats the previous pixel five times.
            repeat = (tag & 63) + 1u;
            if (decoded + repeat > pixel_count) {
                error = "run of " + std::to_string(repeat) + " overruns the image at pixel " +
                        std::to_string(decoded);
                return std::nullopt;
            }
        }
        // This applies to runs too: one at the very start enters opaque black in slot 53.
        index[static_cast<std::size_t>(position_of(pixel))] = pixel;
        for (std::size_t i = 0; i < repeat; ++i) {
            emit(pixel);
        }
        decoded += repeat;
        previous = pixel;
    }
    // The marker must follow the last pixel at once; with no pixels it is the first thing read.
    if (!need(end_marker.size()) || !std::equal(end_marker.begin(), end_marker.end(),
                                                stream.begin() + static_cast<std::ptrdiff_t>(pos))) {
        error = "no end marker at byte " + std::to_string(pos);
        return std::nullopt;
    }
    result.length = pos + end_marker.size();
    return result;
}

std::optional<decoded_file> decode_qoi_file(std::span<const std::uint8_t> file, std::string& error)
{
    if (file.size() < 14 || file[0] != 'q' || file[1] != 'o' || file[2] != 'i' || file[3] != 'f') {
        error = "no qoif header";
        return std::nullopt;
    }
    // Big-endian: the bytes 0, 0, 1, 2 give 258. The size check above covers the header offsets
    // used here.
    auto u32_be = [&](std::size_t at) {
        return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
               std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    decoded_file result;
    result.width = u32_be(4);
    result.height = u32_be(8);
    result.channels = file[12];
    result.colorspace = file[13];
    // Widened before multiplying, so that the pixel count does not wrap at 32 bits where size_t is
    // wider.
    const auto stream = decode_qoi_stream(file.subspan(14), std::size_t{result.width} * result.height,
                                          result.channels, error);
    if (!stream) {
        return std::nullopt;
    }
    if (stream->length != file.size() - 14) {
        error = "bytes after the end marker";
        return std::nullopt;
    }
    result.pixels = std::move(stream->pixels);
    return result;
}

} // namespace qoify::testing
