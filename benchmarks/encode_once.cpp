// Encodes one generated image once with a chosen encoder implementation,
// for instruction counts under valgrind (deterministic, unlike timings on a
// shared machine):
//   valgrind --tool=callgrind --toggle-collect="qoify::qoi_encoder::encode*"
//       encode_once <class> <width> <height> <implementation>
// The name "plain" runs the plain encoder of the tests instead (collect
// "qoify::testing::plain_qoi_encode*").
// Prints the encoded size and the instructions' denominator, the pixels.
// With a folder of BMPs (a category of make_real_corpus.sh's corpus) in
// place of the class and sizes, encodes each of its images once, or only
// the first images until they hold a budget of pixels:
//   encode_once <folder> <implementation> [pixel budget]
#include "qoi/qoi_encoder.hpp"
#include "real_corpus.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"
#include "support/whole_image.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int encode_category(const char* folder, const std::string& wanted_implementation, std::uint64_t pixel_budget)
{
    const qoify::bench::corpus_category category = qoify::bench::load_category(folder, pixel_budget);
    std::size_t bytes = 0;
    if (wanted_implementation == "plain") {
        // The form that writes into a buffer: callgrind's toggle would stop
        // collecting inside the other, which calls it.
        std::vector<std::uint8_t> out;
        for (const auto& image : category.images) {
            out.resize(image.pixels.size() / 3 * 4 + 16);
            bytes += qoify::testing::plain_qoi_encode(image.pixels, 3, out.data());
        }
    } else {
        for (const auto implementation : qoify::supported_encoder_implementations()) {
            if (implementation.name() != wanted_implementation) {
                continue;
            }
            for (const auto& image : category.images) {
                bytes += qoify::testing::qoi_encode(image.pixels, 3, implementation).size();
            }
        }
        if (bytes == 0) {
            std::fprintf(stderr, "encode_once: implementation %s not supported here\n",
                         wanted_implementation.c_str());
            return 1;
        }
    }
    std::printf("%s %s: %zu images, %zu bytes, %llu pixels\n", folder, wanted_implementation.c_str(),
                category.images.size(), bytes, static_cast<unsigned long long>(category.pixel_count));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 || (argc == 4 && std::filesystem::is_directory(argv[1]))) {
        return encode_category(argv[1], argv[2], argc == 4 ? std::stoull(argv[3]) : UINT64_MAX);
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: encode_once <class> <width> <height> <implementation>\n"
                             "       encode_once <folder of BMPs> <implementation> [pixel budget]\n");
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
            std::printf("%s plain %ux%u: %zu bytes, %zu pixels\n", argv[1], width, height,
                        qoify::testing::plain_qoi_encode(pixels, 3, out.data()), pixels.size() / 3);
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
