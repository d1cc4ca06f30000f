/*
 * Loads a whole bitmap into memory and encodes whole images in one call, by driving the streaming
 * reader and encoder to their ends.
 */
#include "support/whole_image.hpp"

#include "conversion/conversion.hpp"
#include "qoi/qoi_encoder.hpp"

namespace qoify::testing {

bitmap_input open_bitmap(const std::string& path)
{
    return bitmap_input(open_regular_file_for_reading(path), path);
}

loaded_bitmap load_pixel_bytes(bitmap_input& input)
{
    // The headers are read and the conversion planned before anything is reserved, so the
    // reservation uses the planned size.
    loaded_bitmap loaded{plan_conversion(read_bitmap_headers(input)), {}};
    loaded.pixel_bytes.reserve(loaded.geometry.pixel_bytes_size);
    bitmap_pixel_reader reader(input, loaded.geometry);
    // An empty piece marks the end of the pixels.
    for (auto piece = reader.next_pixels(); !piece.empty(); piece = reader.next_pixels()) {
        loaded.pixel_bytes.insert(loaded.pixel_bytes.end(), piece.begin(), piece.end());
    }
    input.close();
    return loaded;
}

loaded_bitmap load_pixel_bytes(const std::filesystem::path& path)
{
    bitmap_input input = open_bitmap(path.string());
    return load_pixel_bytes(input);
}

std::vector<std::uint8_t> qoi_encode(std::span<const std::uint8_t> pixels, std::uint8_t channels,
                                     encoder_implementation implementation)
{
    qoi_encoder encoder(channels, implementation);
    // Sized for the worst case, then cut to what was written. `channels` must not be 0: 12 bytes
    // at 3 channels are 4 pixels.
    std::vector<std::uint8_t> out(qoi_encoder::encode_bound(pixels.size() / channels, channels) +
                                  qoi_encoder::finish_bound);
    const std::size_t body = encoder.encode(pixels, out);
    out.resize(body + encoder.finish(std::span(out).subspan(body)));
    return out;
}

} // namespace qoify::testing
