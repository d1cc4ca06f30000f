// Encoder throughput in megapixels per second: qoify's encoder on every implementation
// the processor runs against the plain encoder of the tests, on 24-megapixel
// generated images of four classes (and a real photograph when
// QOIFY_BENCH_PHOTO names a 24-bit BMP), or, when QOIFY_BENCH_CORPUS names a
// corpus folder (make_real_corpus.sh), on each category of real images
// instead, every image of the category an iteration. Corpus images are
// first checked to encode the same on every implementation as on the plain
// encoder. The output buffer is touched before timing, so page faults are
// not counted.
//
// Two figures for each: "piece/" encodes as the program does, in pieces of
// at most 1 MiB each copied into one buffer just before it is encoded (so
// it is read from cache; only the encoding is timed), and "memory/" encodes
// the whole image from where it lies (read from memory, for a large image).
#include "qoi/qoi_encoder.hpp"
#include "real_corpus.hpp"
#include "support/images.hpp"
#include "support/plain_encoder.hpp"
#include "support/tested_implementations.hpp"
#include "support/whole_image.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

namespace {

using qoify::testing::image_class;

// At three bytes a pixel this makes 72,000,000 bytes of input, and the output buffer that
// generated() sizes from it holds 96,000,064.
constexpr std::uint32_t bench_width = 6000;
constexpr std::uint32_t bench_height = 4000;

// One input with the buffer its encodings go to. The plain and the qoify benchmarks of an image
// share both, each run overwriting the last one's output.
struct bench_image {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> out;
};

// Makes the image of a class on the first call and returns the same one afterwards. The reference
// stays valid as other classes are added, since a std::map does not move its elements.
bench_image& generated(image_class kind)
{
    static std::map<image_class, bench_image> cache;
    auto [it, inserted] = cache.try_emplace(kind);
    if (inserted) {
        it->second.pixels = qoify::testing::make_image(kind, bench_width, bench_height, 1);
        // The longest chunk for a three-channel pixel is RGB, a tag and three bytes, hence four
        // bytes a pixel; the 64 more leave room for the end of the stream.
        it->second.out.assign(it->second.pixels.size() / 3 * 4 + 64, 1);
    }
    return it->second;
}

bench_image& real_photo()
{
    // Loaded once, on the first call, which comes before the timed loop of whichever benchmark
    // asks first. QOIFY_BENCH_PHOTO must be set by then: main registers this image only if it is.
    static bench_image image = [] {
        bench_image loaded;
        loaded.pixels = qoify::testing::load_pixel_bytes(std::getenv("QOIFY_BENCH_PHOTO")).pixel_bytes;
        loaded.out.assign(loaded.pixels.size() / 3 * 4 + 64, 1);
        return loaded;
    }();
    return image;
}

// Takes the size from the last iteration, as each one encodes the same pixels. The rate counter
// multiplies by the iterations and divides by the time: 24 megapixels in 10 ms an iteration gives
// 2400 Mpx/s. The ratio is against three raw bytes a pixel, so noise stored wholly as RGB chunks
// comes out above 100.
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
        // Keeps the compiler from dropping the encoding as unused: the size counts as read, and
        // ClobberMemory makes the writes to the output buffer count as seen.
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    report(state, image, size);
}

// How the conversion hands the encoder its pixels: pieces of at most this
// many bytes (whole pixels), each just read into the one buffer.
constexpr std::size_t piece_bytes_max = (std::size_t{1} << 20) / 3 * 3;

// Encodes `pixels` piece by piece, each copied into `piece` first; returns
// the encoded size and adds the time spent encoding (not copying) to `seconds`.
std::size_t encode_in_pieces(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out,
                             std::vector<std::uint8_t>& piece, qoify::encoder_implementation implementation,
                             double& seconds)
{
    using clock = std::chrono::steady_clock;
    qoify::qoi_encoder encoder(3, implementation);
    std::size_t size = 0;
    for (std::size_t at = 0; at < pixels.size(); at += piece_bytes_max) {
        const std::size_t length = std::min(piece_bytes_max, pixels.size() - at);
        std::memcpy(piece.data(), pixels.data() + at, length);
        const auto start = clock::now();
        size += encoder.encode(std::span(piece).first(length), out.subspan(size));
        seconds += std::chrono::duration<double>(clock::now() - start).count();
    }
    return size + encoder.finish(out.subspan(size));
}

std::vector<std::uint8_t>& piece_buffer()
{
    static std::vector<std::uint8_t> piece(piece_bytes_max, 1);
    return piece;
}

void encode_qoify(benchmark::State& state, bench_image& image, qoify::encoder_implementation implementation,
                  bool in_pieces)
{
    std::size_t size = 0;
    for (auto _ : state) {
        if (in_pieces) {
            double seconds = 0;
            size = encode_in_pieces(image.pixels, image.out, piece_buffer(), implementation, seconds);
            state.SetIterationTime(seconds);
        } else {
            const auto start = std::chrono::steady_clock::now();
            qoify::qoi_encoder encoder(3, implementation);
            size = encoder.encode(image.pixels, image.out);
            size += encoder.finish(std::span(image.out).subspan(size));
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    report(state, image, size);
}

// A corpus category: its images, and an output buffer for the largest.
struct bench_category {
    qoify::bench::corpus_category category;
    std::vector<std::uint8_t> out;
};

// An iteration goes through the whole category, so the rate is based on the pixels of all its
// images together, and large images weigh more than small ones.
void report_category(benchmark::State& state, const bench_category& bench)
{
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(bench.category.pixel_count) / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void encode_category_plain(benchmark::State& state, bench_category& bench)
{
    for (auto _ : state) {
        for (const auto& image : bench.category.images) {
            benchmark::DoNotOptimize(qoify::testing::plain_qoi_encode(image.pixels, 3, bench.out.data()));
            benchmark::ClobberMemory();
        }
    }
    report_category(state, bench);
    // The category's chunk mix, as shares of its pixels.
    qoify::bench::chunk_mix mix;
    // Encodes everything once more, after the timed loop, so that counting chunks costs the
    // measurement nothing. This form returns the stream as a vector, which add() reads.
    for (const auto& image : bench.category.images) {
        mix.add(qoify::testing::plain_qoi_encode(image.pixels, 3));
    }
    // Index, diff, luma and RGB chunks stand for one pixel each, so their counts are pixel counts
    // already; runs need run_pixels instead. With 600 of 1000 pixels in runs, run% is 60.
    const auto share = [&](std::uint64_t pixels) {
        return 100.0 * static_cast<double>(pixels) / static_cast<double>(bench.category.pixel_count);
    };
    state.counters["run%"] = share(mix.run_pixels);
    // The mean length in pixels of a run, where a run split over several chunks counts as one; a
    // category without runs gives 0 instead of a division by zero.
    state.counters["run_length"] =
        mix.runs == 0 ? 0.0 : static_cast<double>(mix.run_pixels) / static_cast<double>(mix.runs);
    state.counters["index%"] = share(mix.index);
    state.counters["diff%"] = share(mix.diff);
    state.counters["luma%"] = share(mix.luma);
    state.counters["rgb%"] = share(mix.rgb);
}

void encode_category(benchmark::State& state, bench_category& bench,
                     qoify::encoder_implementation implementation, bool in_pieces)
{
    for (auto _ : state) {
        double seconds = 0;
        for (const auto& image : bench.category.images) {
            std::size_t size = 0;
            if (in_pieces) {
                size = encode_in_pieces(image.pixels, bench.out, piece_buffer(), implementation, seconds);
            } else {
                const auto start = std::chrono::steady_clock::now();
                qoify::qoi_encoder encoder(3, implementation);
                size = encoder.encode(image.pixels, bench.out);
                size += encoder.finish(std::span(bench.out).subspan(size));
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            benchmark::DoNotOptimize(size);
            benchmark::ClobberMemory();
        }
        state.SetIterationTime(seconds);
    }
    report_category(state, bench);
}

// The two ways of timing an implementation, by their name's prefix.
constexpr struct {
    const char* prefix;
    bool in_pieces;
} timings[] = {{"piece/", true}, {"memory/", false}};

// Stops the run if any implementation encodes an image differently from
// the plain encoder: a fast wrong encoder is not a result. The emulated
// AVX-512 implementation, where built, is checked too (never timed).
void check_category(const qoify::bench::corpus_category& category)
{
    for (const auto& image : category.images) {
        const std::vector<std::uint8_t> expected = qoify::testing::plain_qoi_encode(image.pixels, 3);
        for (const qoify::encoder_implementation implementation :
             qoify::testing::tested_encoder_implementations()) {
            if (qoify::testing::qoi_encode(image.pixels, 3, implementation) != expected) {
                std::fprintf(stderr, "bench_encoder: %s encodes %s/%s differently from the plain encoder\n",
                             std::string(implementation.name()).c_str(), category.name.c_str(),
                             image.name.c_str());
                std::exit(1);
            }
        }
    }
}

// The result becomes part of the benchmark's name, so the default implementation can be told apart
// in the results and in a name filter.
std::string implementation_label(qoify::encoder_implementation implementation)
{
    return std::string(implementation.name()) +
           (implementation == qoify::default_encoder_implementation() ? "(default)" : "");
}

void register_corpus(const char* folder)
{
    for (auto& category : qoify::bench::load_corpus(folder)) {
        check_category(category);
        std::size_t largest = 0;
        for (const auto& image : category.images) {
            largest = std::max(largest, image.pixels.size() / 3);
        }
        static std::deque<bench_category> loaded; // the benchmarks hold pointers into it
        bench_category* const bench = &loaded.emplace_back(bench_category{std::move(category), {}});
        bench->out.assign(qoify::qoi_encoder::encode_bound(largest, 3) + qoify::qoi_encoder::finish_bound, 1);
        const std::string& name = bench->category.name;
        benchmark::RegisterBenchmark(("plain/" + name).c_str(), [bench](benchmark::State& s) {
            encode_category_plain(s, *bench);
        })->Unit(benchmark::kMillisecond);
        for (const auto& timing : timings) {
            for (const qoify::encoder_implementation implementation :
                 qoify::supported_encoder_implementations()) {
                benchmark::RegisterBenchmark(
                    (timing.prefix + ("qoify_" + implementation_label(implementation)) + "/" + name).c_str(),
                    [bench, implementation, in_pieces = timing.in_pieces](benchmark::State& s) {
                        encode_category(s, *bench, implementation, in_pieces);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime();
            }
        }
    }
}

template <class Image>
void register_image(const std::string& name, Image image)
{
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), [image](benchmark::State& s) {
        encode_plain(s, image());
    })->Unit(benchmark::kMillisecond);
    for (const auto& timing : timings) {
        for (const qoify::encoder_implementation implementation :
             qoify::supported_encoder_implementations()) {
            benchmark::RegisterBenchmark(
                (timing.prefix + ("qoify_" + implementation_label(implementation)) + "/" + name).c_str(),
                [image, implementation, in_pieces = timing.in_pieces](benchmark::State& s) {
                    encode_qoify(s, image(), implementation, in_pieces);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
}

void register_class(const char* name, image_class kind)
{
    // The return type is spelled out because a lambda would otherwise return a copy, which cannot
    // bind to the non-const reference the encode functions take.
    register_image(name, [kind]() -> bench_image& { return generated(kind); });
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* corpus = std::getenv("QOIFY_BENCH_CORPUS"); corpus != nullptr) {
        register_corpus(corpus);
    } else {
        register_class("photo", image_class::photo);
        register_class("noise", image_class::noise);
        register_class("screenshot", image_class::screenshot);
        register_class("gradient", image_class::gradient);
        if (std::getenv("QOIFY_BENCH_PHOTO") != nullptr) {
            register_image("real_photo", []() -> bench_image& { return real_photo(); });
        }
    }
    // Registration comes first, since RunSpecifiedBenchmarks picks from what is registered by
    // then.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
