/*
 * Turns pixels into a QOI chunk stream, one pixel at a time. Each pixel is packed into a 32-bit
 * word, then tried as part of a run, as an index hit, and last as a new pixel, which takes the
 * first of four forms that fits. Index, previous pixel and run length live in a state that the
 * outer function creates; after the pixel loop it writes the run still open and the end marker.
 */
#include "support/plain_encoder.hpp"

#include <array>

namespace qoify::testing {

namespace {

constexpr std::uint8_t op_diff = 0x40;
constexpr std::uint8_t op_luma = 0x80;
constexpr std::uint8_t op_run = 0xC0;
constexpr std::uint8_t op_rgb = 0xFE;
constexpr std::uint8_t op_rgba = 0xFF;
constexpr std::uint32_t run_length_max_incl = 62;

// A packed pixel holds red in its low byte, then green, blue and alpha, so comparing two words
// compares all four components.
constexpr std::uint32_t red(std::uint32_t pixel)
{
    return pixel & 0xFF;
}
constexpr std::uint32_t green(std::uint32_t pixel)
{
    return (pixel >> 8) & 0xFF;
}
constexpr std::uint32_t blue(std::uint32_t pixel)
{
    return (pixel >> 16) & 0xFF;
}
constexpr std::uint32_t alpha(std::uint32_t pixel)
{
    return pixel >> 24;
}

// The slot must be computed just as the decoder does it. Opaque black gives 255 * 11 = 2805, and
// 2805 % 64 = 53.
constexpr std::uint32_t index_position(std::uint32_t pixel)
{
    return (red(pixel) * 3 + green(pixel) * 5 + blue(pixel) * 7 + alpha(pixel) * 11) % 64;
}

// Pixel bytes are blue, green, red (, alpha); three-channel pixels are opaque.
template <int Channels>
std::uint32_t load_pixel(const std::uint8_t* bytes)
{
    const std::uint32_t a = Channels == 4 ? bytes[3] : 0xFF;
    // Bytes 0x10, 0x20, 0x30 of a three-channel pixel become 0xFF102030.
    return bytes[2] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]} << 16 | a << 24;
}

// The difference of two components, wrapped to -128..127.
constexpr int wrapped_difference(std::uint32_t now, std::uint32_t before)
{
    // Going from 255 to 0 counts as +1 and from 0 to 255 as -1; the decoder undoes this by adding
    // modulo 256.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(now - before));
}

// Writes a pixel that is neither a run nor in the index, as DIFF, LUMA, RGB
// or RGBA: the first that can carry it.
std::uint8_t* write_new_pixel(std::uint8_t* out, std::uint32_t pixel, std::uint32_t previous)
{
    // Of the four forms only RGBA carries alpha, so a change of it decides the form; below, alpha
    // is known to be unchanged.
    if (alpha(pixel) != alpha(previous)) {
        *out++ = op_rgba;
        *out++ = static_cast<std::uint8_t>(red(pixel));
        *out++ = static_cast<std::uint8_t>(green(pixel));
        *out++ = static_cast<std::uint8_t>(blue(pixel));
        *out++ = static_cast<std::uint8_t>(alpha(pixel));
        return out;
    }
    const int vr = wrapped_difference(red(pixel), red(previous));
    const int vg = wrapped_difference(green(pixel), green(previous));
    const int vb = wrapped_difference(blue(pixel), blue(previous));
    // Each difference takes two bits with a bias of 2: +1, +1, +1 gives 0x40 | 0x30 | 0x0C | 0x03
    // = 0x7F.
    if (vr >= -2 && vr <= 1 && vg >= -2 && vg <= 1 && vb >= -2 && vb <= 1) {
        *out++ = static_cast<std::uint8_t>(op_diff | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2));
        return out;
    }
    // Red and blue are stored relative to green's difference. For vr 12, vg 10, vb 7 these are 2
    // and -3, and the bytes are 0xAA and 0xA5.
    const int vg_r = static_cast<std::int8_t>(static_cast<std::uint8_t>(vr - vg));
    const int vg_b = static_cast<std::int8_t>(static_cast<std::uint8_t>(vb - vg));
    if (vg >= -32 && vg <= 31 && vg_r >= -8 && vg_r <= 7 && vg_b >= -8 && vg_b <= 7) {
        *out++ = static_cast<std::uint8_t>(op_luma | (vg + 32));
        *out++ = static_cast<std::uint8_t>((vg_r + 8) << 4 | (vg_b + 8));
        return out;
    }
    *out++ = op_rgb;
    *out++ = static_cast<std::uint8_t>(red(pixel));
    *out++ = static_cast<std::uint8_t>(green(pixel));
    *out++ = static_cast<std::uint8_t>(blue(pixel));
    return out;
}

struct encoder_state {
    std::array<std::uint32_t, 64> index{};
    // QOI starts from opaque black, so a first pixel of that colour opens a run.
    std::uint32_t previous = 0xFF000000u;
    std::uint32_t run = 0;
};

template <int Channels>
std::size_t encode_pixels(encoder_state& state, const std::uint8_t* pixels, std::size_t pixel_count,
                          std::uint8_t* out)
{
    std::uint8_t* const start = out;
    std::uint32_t previous = state.previous;
    std::uint32_t run = state.run;
    for (std::size_t i = 0; i < pixel_count; ++i) {
        const std::uint32_t pixel = load_pixel<Channels>(pixels + i * Channels);
        if (pixel == previous) {
            // Runs longer than 62 cannot be told apart from RGB and RGBA tags.
            if (++run == run_length_max_incl) {
                *out++ = static_cast<std::uint8_t>(op_run | (run - 1));
                run = 0;
            }
            continue;
        }
        // The run must be written before the pixel that ends it; five repeats give 0xC0 | 4 =
        // 0xC4.
        if (run > 0) {
            *out++ = static_cast<std::uint8_t>(op_run | (run - 1));
            run = 0;
        }
        const std::uint32_t position = index_position(pixel);
        // Different pixels can share a slot, so the whole pixel is compared.
        if (state.index[position] == pixel) {
            *out++ = static_cast<std::uint8_t>(position);
        } else {
            state.index[position] = pixel;
            out = write_new_pixel(out, pixel, previous);
        }
        previous = pixel;
    }
    state.previous = previous;
    state.run = run;
    return static_cast<std::size_t>(out - start);
}

} // namespace

std::size_t plain_qoi_encode(std::span<const std::uint8_t> pixels, int channels, std::uint8_t* out)
{
    encoder_state state;
    const std::size_t pixel_count = pixels.size() / static_cast<std::size_t>(channels);
    std::size_t length = channels == 4 ? encode_pixels<4>(state, pixels.data(), pixel_count, out)
                                       : encode_pixels<3>(state, pixels.data(), pixel_count, out);
    // A run still open belongs to the last pixel.
    if (state.run > 0) {
        out[length++] = static_cast<std::uint8_t>(op_run | (state.run - 1));
    }
    static constexpr std::uint8_t end_marker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    for (const std::uint8_t byte : end_marker) {
        out[length++] = byte;
    }
    return length;
}

std::vector<std::uint8_t> plain_qoi_encode(std::span<const std::uint8_t> pixels, int channels)
{
    // The largest chunk is a tag byte plus the channels, as three-channel pixels never need RGBA.
    // Four of them get 4 * 4 + 9 = 25 bytes, then the vector shrinks to the length written.
    std::vector<std::uint8_t> out(
        pixels.size() / static_cast<std::size_t>(channels) * static_cast<std::size_t>(channels + 1) + 9);
    out.resize(plain_qoi_encode(pixels, channels, out.data()));
    return out;
}

} // namespace qoify::testing
