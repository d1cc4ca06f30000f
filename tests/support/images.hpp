// Generated test images in classes that call for different chunks and
// encoder modes: noise (RGB chunks), flat runs, gradients (DIFF and LUMA), small
// palettes (index hits), photo-like and screenshot-like content.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qoify::testing {

enum class image_class { noise, flat_runs, gradient, palette, photo, screenshot };

inline constexpr image_class all_image_classes[] = {image_class::noise,    image_class::flat_runs,
                                                    image_class::gradient, image_class::palette,
                                                    image_class::photo,    image_class::screenshot};

[[nodiscard]] std::string_view image_class_name(image_class kind);

// Rows top-down, `channels` bytes a pixel in blue, green, red (, alpha)
// order. The same arguments always give the same image.
[[nodiscard]] std::vector<std::uint8_t>
make_image(image_class kind, std::uint32_t width, std::uint32_t height, std::uint32_t seed, int channels = 3);

} // namespace qoify::testing
