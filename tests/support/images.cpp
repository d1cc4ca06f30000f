/*
 * Makes reproducible test images of several kinds, from pure noise to screen-like content.
 * make_image seeds a generator from the caller's seed and the kind, and one fill function then
 * sets every pixel through a writer that handles the 3- or 4-channel layout. The fill functions
 * share that generator, so the number and order of their draws are part of the result: an added or
 * moved draw changes the pixels that follow.
 */
#include "support/images.hpp"

#include <algorithm>
#include <cmath>

namespace qoify::testing {

namespace {

class random_bits {
public:
    // The multiplier is also the step that next() adds, so seed n + 1 starts one step further
    // along the sequence of seed n.
    explicit random_bits(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must not be 0.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

private:
    std::uint64_t state_;
};

struct colour {
    std::uint8_t b = 0, g = 0, r = 0, a = 255;
};

class image_writer {
public:
    image_writer(std::uint32_t width, std::uint32_t height, int channels)
        : width_(width),
          channels_(channels),
          bytes_(std::size_t{width} * height * static_cast<std::size_t>(channels), 0)
    {
    }
    // Stores blue, green, red and, with four channels, alpha. With three the alpha is dropped. The
    // position is not checked, so x and y must lie inside the image.
    void set(std::size_t x, std::size_t y, colour c)
    {
        std::uint8_t* p = bytes_.data() + (y * width_ + x) * static_cast<std::size_t>(channels_);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        if (channels_ == 4) {
            p[3] = c.a;
        }
    }
    // Moves the buffer out, so nothing may be set afterwards.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::size_t width_;
    int channels_;
    std::vector<std::uint8_t> bytes_;
};

// The fraction is cut off, not rounded: 254.9 gives 254. Clamping comes first because converting
// an out-of-range double to a byte is undefined.
std::uint8_t clamp_byte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

colour random_colour(random_bits& random, bool with_alpha)
{
    // A braced list is evaluated from left to right, so the bytes are drawn in a fixed order with
    // any compiler. Without alpha only three are drawn.
    return {random.byte(), random.byte(), random.byte(), with_alpha ? random.byte() : std::uint8_t{255}};
}

// Horizontal runs of random colours with lengths around the 62-pixel chunk
// limit; runs cross row ends.
void fill_flat_runs(image_writer& image, std::uint32_t width, std::uint32_t height, random_bits& random,
                    bool alpha)
{
    // 62 fills one chunk and 124 two; 63 and 125 need one more chunk for a single pixel.
    static constexpr std::uint32_t lengths[] = {1, 2, 61, 62, 63, 64, 124, 125, 200, 7};
    colour current = random_colour(random, alpha);
    std::uint32_t left = 0;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        if (left == 0) {
            // One run in four is opaque black, the colour a QOI stream starts from, so a run can
            // also occur at the very first pixel.
            current = random.below(4) == 0 ? colour{} : random_colour(random, alpha);
            left = lengths[random.below(std::size(lengths))];
        }
        image.set(i % width, i / width, current);
        --left;
    }
}

void fill_photo(image_writer& image, std::uint32_t width, std::uint32_t height, random_bits& random,
                bool alpha)
{
    // The sine goes through 6 radians across the image, whatever its width. The lower limit of 1
    // avoids a division by zero.
    const double fx = 6.0 / std::max<std::uint32_t>(width, 1);
    const double fy = 5.0 / std::max<std::uint32_t>(height, 1);
    const double phase = random.below(1000) / 100.0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Smooth shading, a few hard edges, and sensor-like noise.
            const double base = 110 + 60 * std::sin(x * fx + phase) * std::cos(y * fy);
            // Blocks of 97 x 61 pixels, every fifth along each row and column of blocks, get more
            // blue and less red, which gives hard edges.
            const bool edge_region = ((x / 97) + (y / 61)) % 5 == 0;
            const double shift = edge_region ? 70 : 0;
            // Gives -4 to 4. The cast comes before the subtraction, which would otherwise wrap
            // around in unsigned arithmetic.
            const double noise = static_cast<int>(random.below(9)) - 4;
            colour c{clamp_byte(base * 0.8 + shift + noise), clamp_byte(base + noise * 0.7),
                     clamp_byte(base * 1.1 - shift / 2 + noise), 255};
            if (alpha) {
                // Alpha moves between 253 and 255, so neighbouring pixels differ slightly in it.
                c.a = static_cast<std::uint8_t>(255 - (x + y) % 3);
            }
            image.set(x, y, c);
        }
    }
}

// A light desktop with window rectangles in a few colours and lines of
// text-like glyphs: long runs, repeated colours, sharp detail.
void fill_screenshot(image_writer& image, std::uint32_t width, std::uint32_t height, random_bits& random,
                     bool alpha)
{
    // The first two colours are backgrounds, the third is the title bar, and the last three are
    // for text.
    const colour palette[] = {{236, 236, 236, 255}, {255, 255, 255, 255}, {200, 120, 40, 255},
                              {30, 30, 30, 255},    {90, 90, 90, 255},    {40, 160, 230, 255}};
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool title_bar = (y % 180) < 24;
        // Text covers 9 of every 18 rows, from 5 to 13. The draw in the condition below happens
        // only within its columns, so changing these limits shifts all later glyphs.
        const bool text_line = !title_bar && (y % 18) >= 5 && (y % 18) < 14;
        for (std::uint32_t x = 0; x < width; ++x) {
            colour c = palette[(x / 400 + y / 300) % 2];
            if (title_bar) {
                c = palette[2];
            } else if (text_line && (x % 300) > 12 && (x % 300) < 260 && random.below(3) == 0) {
                c = palette[3 + random.below(3)];
            }
            if (alpha && x % 50 == 0) {
                c.a = 128;
            }
            image.set(x, y, c);
        }
    }
}

void fill_pixels(image_class kind, image_writer& image, std::uint32_t width, std::uint32_t height,
                 random_bits& random, bool alpha)
{
    switch (kind) {
    case image_class::noise:
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            image.set(i % width, i / width, random_colour(random, alpha));
        }
        return;
    case image_class::flat_runs: fill_flat_runs(image, width, height, random, alpha); return;
    case image_class::gradient:
        // A smooth full-frame gradient, like a sky or a UI background.
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // At least 1, so an image one pixel wide or high does not divide by zero. The last
                // column and row reach exactly 255. This kind draws nothing, so the seed has no
                // effect on it.
                const std::uint64_t w = std::max<std::uint32_t>(width, 2) - 1,
                                    h = std::max<std::uint32_t>(height, 2) - 1;
                image.set(x, y,
                          {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                           static_cast<std::uint8_t>((x + y) * 255 / (w + h)),
                           static_cast<std::uint8_t>(alpha ? 255 - y % 4 : 255)});
            }
        }
        return;
    case image_class::palette: {
        // Twelve colours in random order: they keep coming back, but seldom in long runs.
        colour palette[12];
        for (colour& c : palette) {
            c = random_colour(random, alpha);
        }
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            image.set(i % width, i / width, palette[random.below(std::size(palette))]);
        }
        return;
    }
    case image_class::photo: fill_photo(image, width, height, random, alpha); return;
    case image_class::screenshot: fill_screenshot(image, width, height, random, alpha); return;
    }
}

} // namespace

std::string_view image_class_name(image_class kind)
{
    switch (kind) {
    case image_class::noise: return "noise";
    case image_class::flat_runs: return "flat_runs";
    case image_class::gradient: return "gradient";
    case image_class::palette: return "palette";
    case image_class::photo: return "photo";
    case image_class::screenshot: return "screenshot";
    }
    return "unknown";
}

// Returns the pixels row by row without padding. A width or height of 0 gives an empty vector.
std::vector<std::uint8_t> make_image(image_class kind, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t seed, int channels)
{
    image_writer image(width, height, channels);
    // Adding the kind gives each one its own sequence for the same seed. The factor 31 keeps the
    // pairs apart as long as the kinds' values stay below it.
    random_bits random(seed * 31u + static_cast<std::uint32_t>(kind));
    fill_pixels(kind, image, width, height, random, channels == 4);
    return image.take();
}

} // namespace qoify::testing
