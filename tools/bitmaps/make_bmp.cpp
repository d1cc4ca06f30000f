// Writes a generated test image as an uncompressed 24-bit BMP:
//   make_bmp <class> <width> <height> <output.bmp> [seed]
// Classes: noise, flat_runs, gradient, palette, photo, screenshot. Used to
// make the bundled sample and the benchmark inputs.
#include "support/bmp_builder.hpp"
#include "support/images.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    using namespace qoify::testing;
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_bmp <class> <width> <height> <output.bmp> [seed]\n");
        return 2;
    }
    try {
        const std::string wanted = argv[1];
        for (const auto kind : all_image_classes) {
            if (image_class_name(kind) == wanted) {
                const auto width = static_cast<std::uint32_t>(std::stoul(argv[2]));
                const auto height = static_cast<std::uint32_t>(std::stoul(argv[3]));
                const auto seed = argc > 5 ? static_cast<std::uint32_t>(std::stoul(argv[5])) : 1u;
                write_file(argv[4], make_bmp({.width = width, .height = height},
                                             make_image(kind, width, height, seed)));
                return 0;
            }
        }
        std::fprintf(stderr, "make_bmp: unknown class %s\n", argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_bmp: %s\n", error.what());
    }
    return 1;
}
