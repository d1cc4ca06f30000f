/*
 * Builds the header of a QOI file, bounds the size of the whole file, gathers one in memory and
 * predicts which readers will refuse an image's dimensions. The functions share no state and check
 * neither channels nor colorspace. The memory sink only appends, so its caller must write the
 * header first and the stream pieces in order.
 */
#include "qoi/qoi_file.hpp"

#include "qoi/qoi_encoder.hpp"

#include <string>

namespace qoify {

namespace {

void store_u32_be(std::uint8_t* destination, std::uint32_t value) noexcept
{
    destination[0] = static_cast<std::uint8_t>(value >> 24);
    destination[1] = static_cast<std::uint8_t>(value >> 16);
    destination[2] = static_cast<std::uint8_t>(value >> 8);
    destination[3] = static_cast<std::uint8_t>(value);
}

} // namespace

qoi_header make_qoi_header(const qoi_image_info& info) noexcept
{
    qoi_header header;
    header.bytes[0] = 'q';
    header.bytes[1] = 'o';
    header.bytes[2] = 'i';
    header.bytes[3] = 'f';
    store_u32_be(&header.bytes[4], info.width);
    store_u32_be(&header.bytes[8], info.height);
    header.bytes[12] = info.channels;
    header.bytes[13] = info.colorspace;
    return header;
}

std::uint64_t qoi_file_bytes_max(std::uint64_t pixel_count, std::uint8_t channels) noexcept
{
    // For 100 RGB pixels this gives 100 * 4 + 22 = 422 bytes.
    constexpr std::uint64_t fixed_bytes = sizeof(qoi_header) + qoi_end_marker.size();
    const std::uint64_t chunk_bytes_max = channels + 1u;
    const std::uint64_t saturated = ~std::uint64_t{0};
    // Dividing the limit instead of multiplying the count keeps the test itself from overflowing.
    if (pixel_count > (saturated - fixed_bytes) / chunk_bytes_max) {
        return saturated;
    }
    return pixel_count * chunk_bytes_max + fixed_bytes;
}

void qoi_memory_sink::write_header(const qoi_header& header)
{
    file_.insert(file_.end(), header.bytes.begin(), header.bytes.end());
}

void qoi_memory_sink::write_stream(std::span<const std::uint8_t> stream_bytes)
{
    file_.insert(file_.end(), stream_bytes.begin(), stream_bytes.end());
}

std::string qoi_output_name(const std::string& input_path)
{
    return input_path + ".qoi";
}

qoi_reader_refusals readers_refusing(std::uint32_t width, std::uint32_t height) noexcept
{
    // Returning early also keeps the division by width below from dividing by zero.
    if (width == 0 || height == 0) {
        return {.reference_decoder = true, .ffmpeg = true, .empty = true};
    }
    constexpr std::uint32_t reference_pixels_max_excl = 400'000'000;
    // 8ab >= 2^31 - 1 holds exactly when ab >= 2^28, and for positive
    // integers ab >= n exactly when a > (n - 1) / b: no product can overflow.
    constexpr std::uint64_t ffmpeg_padded_pixels_max_excl = std::uint64_t{1} << 28;
    constexpr std::uint64_t ffmpeg_width_alignment = 64;
    // Widened to 64 bits first, since adding 63 to a width near 2^32 would wrap. A width of 65
    // rounds up to 128 and becomes 256.
    const std::uint64_t padded_width = (std::uint64_t{width} + ffmpeg_width_alignment - 1) /
                                           ffmpeg_width_alignment * ffmpeg_width_alignment +
                                       128;
    const std::uint64_t padded_height = std::uint64_t{height} + 128;
    // The division truncates: 20,000 x 20,000 is refused because 400,000,000 / 20,000 is 20,000,
    // and a width above 400,000,000 gives 0, which refuses every height.
    return {.reference_decoder = height >= reference_pixels_max_excl / width,
            .ffmpeg = padded_width > (ffmpeg_padded_pixels_max_excl - 1) / padded_height};
}

} // namespace qoify
