// The real-image corpus for the benchmarks (made by make_real_corpus.sh):
// a folder of categories, each a folder of 24-bit BMPs, loaded whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qoify::bench {

struct corpus_image {
    std::string name;
    std::vector<std::uint8_t> pixels; // blue, green, red, rows top-down
};

struct corpus_category {
    std::string name;
    std::vector<corpus_image> images;
    std::uint64_t pixel_count = 0;
};

// The BMPs of one category's folder, in name order; with a budget, only
// the first images, until they hold that many pixels.
[[nodiscard]] corpus_category load_category(const std::filesystem::path& folder,
                                            std::uint64_t pixel_budget = UINT64_MAX);

// Every category under `folder`, in name order, each with its BMPs in
// name order. Throws std::runtime_error if the folder holds none.
[[nodiscard]] std::vector<corpus_category> load_corpus(const std::filesystem::path& folder);

// Which chunks a QOI stream is made of: pixels encoded by each kind of
// chunk, and the runs (a run longer than one chunk holds counts once).
struct chunk_mix {
    std::uint64_t run_pixels = 0, runs = 0, index = 0, diff = 0, luma = 0, rgb = 0, rgba = 0;
    void add(const std::vector<std::uint8_t>& stream);
};

} // namespace qoify::bench
