// Skipping runs: a pixel that repeats the one before writes nothing until
// its run ends, so runs are found a probe of 8 pixels at a time and paid
// for in whole run chunks.
#pragma once

#include "qoi/encoder/generic/chunk_rule.hpp"
#include "qoi/encoder/generic/pixel_words.hpp"
#include "qoi/encoder/generic/step.hpp"

#include <bit>
#include <cstring>

namespace qoify::encoder {
namespace {

constexpr std::uint8_t full_run = op_run | (run_length_max_incl - 1);

inline std::uint64_t load_u64(const std::uint8_t* bytes) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first of the 8 pixels from `probe` that differs from the pixel before
// it, or 8 if none does. The probe is compared with itself shifted back by
// one pixel, a word at a time; the lowest differing byte tells the pixel.
template <int Channels>
std::size_t first_change_in_probe(const std::uint8_t* probe) noexcept
{
    std::size_t first_byte = 8 * Channels;
    for (int word = Channels - 1; word >= 0; --word) {
        const std::uint64_t changed = load_u64(probe + 8 * word) ^ load_u64(probe + 8 * word - Channels);
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(changed)
                                                                   : std::countl_zero(changed);
        first_byte = changed != 0 ? static_cast<std::size_t>(8 * word + bit / 8) : first_byte;
    }
    return first_byte / Channels;
}

// The first pixel at or after `from` (at least 1) that differs from the one
// before it, or `count`: runs are skipped a probe of 8 pixels at a time.
template <int Channels>
QOIFY_STEP std::size_t end_of_run(const std::uint8_t* pixels, std::size_t from, std::size_t count) noexcept
{
    constexpr std::size_t probe_pixels = 8;
    std::size_t i = from;
    while (i + probe_pixels <= count) {
        const std::size_t change = first_change_in_probe<Channels>(pixels + i * Channels);
        if (change < probe_pixels) {
            return i + change;
        }
        i += probe_pixels;
    }
    const std::uint32_t repeated = load_pixel_exact<Channels>(pixels + (i - 1) * Channels);
    while (i < count && load_pixel_exact<Channels>(pixels + i * Channels) == repeated) {
        ++i;
    }
    return i;
}

// Writes the bytes for `more` pixels that continue the open run: a full run
// chunk for every 62 pixels; the rest stays open.
std::uint8_t* extend_run(std::uint8_t* out, std::uint32_t& run, std::size_t more) noexcept
{
    std::size_t total = run + more;
    if (total >= run_length_max_incl) {
        const std::size_t full_runs = total / run_length_max_incl;
        std::memset(out, full_run, full_runs);
        out += full_runs;
        total -= full_runs * run_length_max_incl;
    }
    run = static_cast<std::uint32_t>(total);
    return out;
}

} // namespace
} // namespace qoify::encoder
