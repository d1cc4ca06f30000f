// Encodes one generated image once with a chosen encoder implementation,
// for instruction counts under valgrind (deterministic, unlike timings on a
// shared machine):
//   valgrind --tool=callgrind --toggle-collect="qoify::qoi_encoder::encode*"
//       encode_once <class> <width> <height> <implementation>
// The name "plain" runs the plain encoder of the tests instead (collect
// "qoify::testing::plain_qoi_encode*").
// Prints the encoded size and the instructions' denominator, the pixels.
#include "qoi/qoi_encoder.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: encode_once <class> <width> <height> <implementation>\n");
        return 2;
    }
    const std::string wanted_class = argv[1], wanted_implementation = argv[4];
    const auto width = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const auto height = static_cast<std::uint32_t>(std::stoul(argv[3]));
    for (const auto kind : qoify::testing::all_image_classes) {
        if (qoify::testing::image_class_name(kind) != wanted_class) {
            continue;
        }
        if (wanted_implementation == "plain") {
            const std::vector<std::uint8_t> pixels = qoify::testing::make_image(kind, width, height, 1);
            std::vector<std::uint8_t> out(pixels.size() / 3 * 4 + 16);
            std::printf("%zu bytes\n", qoify::testing::plain_qoi_encode(pixels, 3, out.data()));
            return 0;
        }
        for (const auto implementation : qoify::supported_encoder_implementations()) {
            if (implementation.name() != wanted_implementation) {
                continue;
            }
            const std::vector<std::uint8_t> pixels = qoify::testing::make_image(kind, width, height, 1);
            std::vector<std::uint8_t> out(qoify::qoi_encoder::encode_bound(pixels.size() / 3, 3));
            qoify::qoi_encoder encoder(3, implementation);
            const std::size_t size = encoder.encode(pixels, out);
            std::printf("%s %s %ux%u: %zu bytes, %zu pixels\n", argv[1], argv[4], width, height, size,
                        pixels.size() / 3);
            return 0;
        }
        std::fprintf(stderr, "encode_once: implementation %s not supported here\n", argv[4]);
        return 1;
    }
    std::fprintf(stderr, "encode_once: unknown class %s\n", argv[1]);
    return 1;
}
