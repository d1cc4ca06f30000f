// A QOI decoder that lives only in the tests, written from the chunk table,
// so that the encoder is checked by an independent reading of its output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qoify::testing {

struct decoded_stream {
    std::vector<std::uint8_t> pixels; // blue, green, red (, alpha) per pixel, like the encoder's input
    std::size_t length = 0;           // bytes consumed, end marker included
};

// Decodes `pixel_count` pixels and the end marker. Returns an error text in
// `error` and nothing if the stream is malformed or too short.
[[nodiscard]] std::optional<decoded_stream> decode_qoi_stream(std::span<const std::uint8_t> stream,
                                                              std::size_t pixel_count, int channels,
                                                              std::string& error);

struct decoded_file {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int colorspace = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a whole file; the stream must end exactly at the end marker.
[[nodiscard]] std::optional<decoded_file> decode_qoi_file(std::span<const std::uint8_t> file,
                                                          std::string& error);

} // namespace qoify::testing
