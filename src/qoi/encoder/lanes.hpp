// What a lane type is: the operations the generic loop (generic/) does on a
// vector of pixels, one 32-bit word per pixel. Every instruction set
// provides one (instruction_sets/*_lanes.hpp, generic/portable_lanes.hpp; the
// group implementations use theirs for four channels); the loop is written
// once over this contract.
//
// Every header of this folder is built once per implementation, each time with that
// implementation's instruction set: their definitions have internal linkage (an
// unnamed namespace), so that no two paths' builds of one function can be
// merged by the linker into one that needs the wider instruction set.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace qoify::encoder {

// How a lane type has the encoder place chunks: fused with applying the
// index (stored one by one as each pixel's hit is known, picked from
// (word, length) pairs built in lanes), or afterwards from 8-byte slots
// built in lanes, stored one by one.
enum class emission_kind { fused, stored_slots };

// Masks are all ones or all zeros in each lane. Byte operations work on the
// four bytes of each lane independently, modulo 256.
template <class L>
concept lane_type = requires(typename L::V v, typename L::V w, typename L::V m, const std::uint32_t* from,
                             std::uint32_t* to, std::uint32_t word, const std::uint8_t* bytes,
                             std::size_t count, std::uint64_t* pairs)
{
    {
        L::count
        } -> std::convertible_to<std::size_t>; // pixels per vector
    {
        L::emission
        } -> std::convertible_to<emission_kind>;
    {
        L::load(from)
        } -> std::same_as<typename L::V>;
    L::store(to, v);
    {
        L::splat(word)
        } -> std::same_as<typename L::V>;
    {
        L::and_(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::or_(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::andnot(m, v)
        } -> std::same_as<typename L::V>; // ~m & v
    {
        L::add32(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::sub32(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::add_bytes(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::sub_bytes(v, w)
        } -> std::same_as<typename L::V>;
    {
        L::template shl<8>(v)
        } -> std::same_as<typename L::V>;
    {
        L::template shr<8>(v)
        } -> std::same_as<typename L::V>;
    {
        L::is_zero(v)
        } -> std::same_as<typename L::V>; // a mask
    {
        L::equal(v, w)
        } -> std::same_as<typename L::V>; // a mask
    {
        L::select(m, v, w)
        } -> std::same_as<typename L::V>; // m ? v : w, bitwise
    {
        L::bits(m)
        } -> std::same_as<std::uint64_t>; // bit k set where lane k's mask is
    {
        L::index_position(v)
        } -> std::same_as<typename L::V>;         // (3r + 5g + 7b + 11a) mod 64
    L::template load_pixels<3>(bytes, count, to); // pixel bytes to words
    L::template load_pixels<4>(bytes, count, to);
    // Lanes of v and w as 64-bit pairs, v's in the low half (one lane needs none).
    requires L::count == 1 || requires
    {
        L::store_pairs(pairs, v, w);
    };
};

// A lane type may also offer a change window for the sparse mode
// (generic/sparse_mode.hpp): pixel_changes<Channels>(bytes) compares the
// change_window bytes from `bytes` with those one pixel before and gives,
// for each whole pixel that differs from the pixel before it, a bit at the
// pixel's first byte (generic/pixel_words.hpp, changed_pixel_starts). It
// reads the pixel before `bytes`, never past its window.
template <class L, int Channels>
concept has_change_window = requires(const std::uint8_t* bytes)
{
    {
        L::change_window
        } -> std::convertible_to<std::size_t>;
    {
        L::template pixel_changes<Channels>(bytes)
        } -> std::same_as<std::uint64_t>;
};

// A lane type may also ask the sparse mode to pick a new pixel's chunk by
// masks with the chunk rule in plain integer arithmetic
// (chunk_rule.hpp, choose_chunk_of_word) rather than the lane form on a
// 32-bit word: `static constexpr bool word_chunk_rule = true`. It takes far
// fewer instructions, but on x86 vector implementations was slower
// (measured); the portable lanes, as fast with it, ask for it.
template <class L>
concept uses_word_chunk_rule = requires
{
    requires L::word_chunk_rule;
};

// And a lane type may keep the encoder's modes fixed: the sparse mode
// picking chunks by branches, and no dense content held in stretches
// (generic/encode_modes.hpp): `static constexpr bool fixed_modes = true`.
// Both adaptations trade instructions for fewer mispredicted branches,
// which only timings show; a lane type judged by instruction counts alone
// keeps them fixed.
template <class L>
concept keeps_modes_fixed = requires
{
    requires L::fixed_modes;
};

} // namespace qoify::encoder
