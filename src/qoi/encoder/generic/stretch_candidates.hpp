// Step 2's results for a stretch (stretch.hpp): for each pixel, its index
// position, the chunk it takes on an index miss, and the run it closes.
// Kept one of two ways, whichever the emission reads fastest: arrays of
// lanes (one value a pixel), or (word, length) pairs read with one load
// each. Written once over a lane type.
#pragma once

#include "qoi/encoder/generic/chunk_rule.hpp"
#include "qoi/encoder/generic/portable_lanes.hpp"
#include "qoi/encoder/generic/stretch_limits.hpp"
#include "qoi/encoder/lanes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {
namespace {

// Step 2's values for the pixels of one vector. A repeat has lengths 0: it
// writes nothing of its own.
template <lane_type L>
struct candidate_lanes {
    typename L::V position;
    typename L::V miss_word; // the chunk on an index miss
    typename L::V miss_length;
    typename L::V hit_length; // 1, or 0 for a repeat
    typename L::V run_byte;   // the run chunk the pixel closes, if run_length is 1
    typename L::V run_length;
};

// Arrays of lanes: for the slot emissions, and for the fused emission one
// lane at a time. Without repeats, hits are one byte and no run is closed:
// those arrays are neither written nor read.
class lane_candidates {
public:
    template <lane_type L, bool AnyRepeat>
    void store(std::size_t k, const candidate_lanes<L>& lanes) noexcept
    {
        L::store(&positions[k], lanes.position);
        L::store(&miss_words[k], lanes.miss_word);
        L::store(&miss_lengths[k], lanes.miss_length);
        if constexpr (AnyRepeat) {
            L::store(&hit_lengths[k], lanes.hit_length);
            L::store(&run_bytes[k], lanes.run_byte);
            L::store(&run_lengths[k], lanes.run_length);
        }
    }

    [[nodiscard]] std::uint32_t position(std::size_t k) const noexcept { return positions[k]; }

    // Stores pixel k's run byte; the next byte overwrites it if it closes none.
    std::uint8_t* write_run(std::uint8_t* out, std::size_t k) const noexcept
    {
        out[0] = static_cast<std::uint8_t>(run_bytes[k]);
        return out + run_lengths[k];
    }

    // Pixel k's chunk on a hit or a miss, picked with masks, not a branch:
    // hits in photographs follow no pattern a branch could learn.
    template <bool AnyRepeat>
    [[nodiscard]] chunk_choice<portable_lanes> picked(std::size_t k, bool hit) const noexcept
    {
        const std::uint32_t mask = 0u - std::uint32_t{hit};
        const std::uint32_t hit_length = AnyRepeat ? hit_lengths[k] : 1;
        return {(positions[k] & mask) | (miss_words[k] & ~mask),
                (hit_length & mask) | (miss_lengths[k] & ~mask)};
    }

    using lanes = std::array<std::uint32_t, stretch_pixels_max>;
    alignas(64) lanes positions{};
    alignas(64) lanes miss_words{};
    alignas(64) lanes miss_lengths{};
    alignas(64) lanes hit_lengths{};
    alignas(64) lanes run_bytes{};
    alignas(64) lanes run_lengths{};
};

// (word, length) pairs, word in the low half, each read with one load: for
// the fused emission with several lanes (one lane at a time, pairing costs
// more than it saves). A hit's word is its index position.
class paired_candidates {
public:
    template <lane_type L, bool AnyRepeat>
    void store(std::size_t k, const candidate_lanes<L>& lanes) noexcept
    {
        L::store_pairs(&hit_chunks_[k], lanes.position, lanes.hit_length);
        L::store_pairs(&miss_chunks_[k], lanes.miss_word, lanes.miss_length);
        if constexpr (AnyRepeat) {
            L::store_pairs(&run_chunks_[k], lanes.run_byte, lanes.run_length);
        }
    }

    [[nodiscard]] std::uint32_t position(std::size_t k) const noexcept
    {
        return static_cast<std::uint32_t>(hit_chunks_[k]);
    }

    std::uint8_t* write_run(std::uint8_t* out, std::size_t k) const noexcept
    {
        const std::uint64_t run = run_chunks_[k];
        out[0] = static_cast<std::uint8_t>(run);
        return out + (run >> 32);
    }

    template <bool AnyRepeat>
    [[nodiscard]] chunk_choice<portable_lanes> picked(std::size_t k, bool hit) const noexcept
    {
        const std::uint64_t miss = miss_chunks_[k];
        const std::uint64_t chunk = miss ^ ((miss ^ hit_chunks_[k]) & (0 - std::uint64_t{hit}));
        return {static_cast<std::uint32_t>(chunk), static_cast<std::uint32_t>(chunk >> 32)};
    }

private:
    using pairs = std::array<std::uint64_t, stretch_pixels_max>;
    alignas(64) pairs hit_chunks_{};
    alignas(64) pairs miss_chunks_{};
    alignas(64) pairs run_chunks_{};
};

} // namespace
} // namespace qoify::encoder
