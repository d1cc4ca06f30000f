/*
 * Loads folders of BMPs into memory and counts the chunks of encoded QOI streams. load_corpus
 * passes each subfolder to load_category, and both list through sorted_entries, so the order does
 * not depend on the file system. chunk_mix::add is separate from the loading and only adds to its
 * counters, so one object can sum up many streams.
 */
#include "real_corpus.hpp"

#include "support/whole_image.hpp"

#include <algorithm>
#include <stdexcept>

namespace qoify::bench {

namespace {

std::vector<std::filesystem::path> sorted_entries(const std::filesystem::path& folder, bool folders)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Looks at direct entries only, and compares the extension exactly: a file ending in
        // ".BMP" is left out.
        if (folders ? entry.is_directory() : entry.path().extension() == ".bmp") {
            entries.push_back(entry.path());
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

corpus_category load_category(const std::filesystem::path& folder, std::uint64_t pixel_budget)
{
    corpus_category category;
    category.name = folder.filename().string();
    for (const auto& file : sorted_entries(folder, false)) {
        // Checked before each load, so the last image may overshoot: with a budget of 100 and
        // images of 60 pixels, two are loaded, 120 pixels.
        if (category.pixel_count >= pixel_budget) {
            break;
        }
        corpus_image image{.name = file.filename().string(),
                           .pixels = qoify::testing::load_pixel_bytes(file).pixel_bytes};
        category.pixel_count += image.pixels.size() / 3;
        category.images.push_back(std::move(image));
    }
    return category;
}

std::vector<corpus_category> load_corpus(const std::filesystem::path& folder)
{
    std::vector<corpus_category> categories;
    for (const auto& category_folder : sorted_entries(folder, true)) {
        corpus_category category = load_category(category_folder);
        if (!category.images.empty()) {
            categories.push_back(std::move(category));
        }
    }
    if (categories.empty()) {
        throw std::runtime_error("no category folder with BMPs in " + folder.string());
    }
    return categories;
}

void chunk_mix::add(const std::vector<std::uint8_t>& stream)
{
    constexpr std::size_t end_marker = 8;
    bool in_run = false;
    // Stops before the end marker, whose zero bytes would count as index chunks. Adding on the
    // left avoids wrapping below zero for streams under 8 bytes.
    for (std::size_t i = 0; i + end_marker < stream.size();) {
        const std::uint8_t tag = stream[i];
        // The RGB and RGBA tags, 0xFE and 0xFF, also have both top bits set, so they are excluded
        // first.
        const bool run_chunk = tag < 0xFE && (tag >> 6) == 3;
        if (run_chunk) {
            // The low six bits hold the length less one. A run of 100 pixels is 0xFD (62) then
            // 0xE5 (38): run_pixels grows by 100, runs by 1.
            run_pixels += (tag & 0x3F) + 1u;
            runs += in_run ? 0 : 1;
        }
        in_run = run_chunk;
        if (tag == 0xFE) {
            ++rgb;
            i += 4;
        } else if (tag == 0xFF) {
            ++rgba;
            i += 5;
        } else {
            switch (tag >> 6) {
            case 0: ++index; break;
            case 1: ++diff; break;
            case 2:
                ++luma;
                // Luma chunks have a second byte; the increment after the switch covers the tag.
                ++i;
                break;
            default: break;
            }
            ++i;
        }
    }
}

} // namespace qoify::bench
