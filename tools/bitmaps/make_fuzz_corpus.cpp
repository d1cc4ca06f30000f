// Writes the fuzz seed corpus: small valid bitmaps (widths 1 to 4, so every
// row padding, in both row orders and with a gap before the pixels), one
// whose output fills several output blocks, and the hostile bitmaps of the
// tests.
//   make_fuzz_corpus <folder>
#include "support/bmp_builder.hpp"
#include "support/hostile_bmps.hpp"
#include "support/images.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    using namespace qoify::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (std::uint32_t width = 1; width <= 4; ++width) {
            for (bool top_down : {false, true}) {
                for (std::uint32_t offset : {54u, 138u}) {
                    const auto pixels = make_image(image_class::palette, width, 3, width);
                    const std::string name = "valid_w" + std::to_string(width) +
                                             (top_down ? "_top_down" : "") + "_offset" +
                                             std::to_string(offset) + ".bmp";
                    write_file(
                        folder / name,
                        make_bmp({.width = width, .height = 3, .top_down = top_down, .pixel_offset = offset},
                                 pixels));
                }
            }
        }
        write_file(folder / "valid_photo_17x9.bmp",
                   make_bmp({.width = 17, .height = 9}, make_image(image_class::photo, 17, 9, 1)));
        // A photograph whose QOI data outgrows the program's output blocks
        // (128 KiB) in pieces that fill them unevenly, so that the replay
        // covers their sizing and flushing.
        write_file(folder / "valid_photo_256x256.bmp",
                   make_bmp({.width = 256, .height = 256}, make_image(image_class::photo, 256, 256, 1)));
        for (const hostile_bmp& bmp : hostile_bmps()) {
            write_file(folder / ("hostile_" + bmp.name + ".bmp"), bmp.file);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_fuzz_corpus: %s\n", error.what());
        return 1;
    }
}
