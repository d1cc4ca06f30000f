// Encoder throughput in megapixels per second: qoify's encoder on every implementation
// the processor runs against the plain encoder of the tests, on 24-megapixel
// generated images of four classes (and a real photograph when
// QOIFY_BENCH_PHOTO names a 24-bit BMP). The output buffer is touched before
// timing, so page faults are not counted.
#include "qoi/qoi_encoder.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"
#include "support/whole_image.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

using qoify::testing::image_class;

constexpr std::uint32_t bench_width = 6000;
constexpr std::uint32_t bench_height = 4000;

struct bench_image {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> out;
};

bench_image& generated(image_class kind)
{
    static std::map<image_class, bench_image> cache;
    auto [it, inserted] = cache.try_emplace(kind);
    if (inserted) {
        it->second.pixels = qoify::testing::make_image(kind, bench_width, bench_height, 1);
        it->second.out.assign(it->second.pixels.size() / 3 * 4 + 64, 1);
    }
    return it->second;
}

bench_image& real_photo()
{
    static bench_image image = [] {
        bench_image loaded;
        loaded.pixels = qoify::testing::load_pixel_bytes(std::getenv("QOIFY_BENCH_PHOTO")).pixel_bytes;
        loaded.out.assign(loaded.pixels.size() / 3 * 4 + 64, 1);
        return loaded;
    }();
    return image;
}

void report(benchmark::State& state, const bench_image& image, std::size_t encoded_size)
{
    const double pixels = static_cast<double>(image.pixels.size() / 3);
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio%"] =
        100.0 * static_cast<double>(encoded_size) / static_cast<double>(image.pixels.size());
}

void encode_plain(benchmark::State& state, bench_image& image)
{
    std::size_t size = 0;
    for (auto _ : state) {
        size = qoify::testing::plain_qoi_encode(image.pixels, 3, image.out.data());
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    report(state, image, size);
}

void encode_qoify(benchmark::State& state, bench_image& image, qoify::encoder_implementation implementation)
{
    std::size_t size = 0;
    for (auto _ : state) {
        qoify::qoi_encoder encoder(3, implementation);
        size = encoder.encode(image.pixels, image.out);
        size += encoder.finish(std::span(image.out).subspan(size));
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    report(state, image, size);
}

template <class Image>
void register_image(const std::string& name, Image image)
{
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), [image](benchmark::State& s) {
        encode_plain(s, image());
    })->Unit(benchmark::kMillisecond);
    for (const qoify::encoder_implementation implementation : qoify::supported_encoder_implementations()) {
        const std::string label =
            std::string(implementation.name()) +
            (implementation == qoify::default_encoder_implementation() ? "(default)" : "");
        benchmark::RegisterBenchmark(("qoify_" + label + "/" + name).c_str(), [image, implementation](
                                                                                  benchmark::State& s) {
            encode_qoify(s, image(), implementation);
        })->Unit(benchmark::kMillisecond);
    }
}

void register_class(const char* name, image_class kind)
{
    register_image(name, [kind]() -> bench_image& { return generated(kind); });
}

} // namespace

int main(int argc, char** argv)
{
    register_class("photo", image_class::photo);
    register_class("noise", image_class::noise);
    register_class("screenshot", image_class::screenshot);
    register_class("gradient", image_class::gradient);
    if (std::getenv("QOIFY_BENCH_PHOTO") != nullptr) {
        register_image("real_photo", []() -> bench_image& { return real_photo(); });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
