// The AVX-512 implementation: the group loop (groups/group_loop.hpp) over
// groups of sixteen lanes, the AVX2 implementation's groups (avx2.cpp) with
// AVX-512's own way in three steps. Conflict detection finds each lane's
// nearest earlier lane at its index position; the index itself lives in
// three byte planes (red, green, blue), read by two byte permutes and
// updated through a transpose of the lanes' position bits and three masked
// byte permutes; one byte compaction packs the group's chunks.
// Four-channel pixels, which the program never makes, go through the plain
// loop. Built with the AVX-512 flags (CMakeLists.txt); the tests also build
// it over emulated intrinsics (tests/support/avx512_emulation.hpp), so that
// it is checked on processors without AVX-512.
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/group_loop.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"
#include "qoi/encoder/step.hpp"

#include <cstdint>

#if defined(QOIFY_AVX512_EMULATION)
#include "avx512_emulation.hpp"
#else
#include <immintrin.h>
#endif

namespace qoify::encoder {

namespace {

constexpr int lanes = 16;
// The 48 bytes of a group's pixels.
constexpr __mmask64 group_bytes = 0xFFFFFFFFFFFFull;

// Sixteen words (64 bytes) in memory.
struct alignas(64) lane_vector {
    std::uint32_t words[lanes];

    operator __m512i() const noexcept // NOLINT: used where the intrinsics take vectors
    {
        return _mm512_load_si512(words);
    }
};

constexpr lane_vector every_word(std::uint32_t word) noexcept
{
    lane_vector vector{};
    for (std::uint32_t& w : vector.words) {
        w = word;
    }
    return vector;
}

constexpr lane_vector every_pair(std::uint64_t pair) noexcept
{
    lane_vector vector{};
    for (int i = 0; i < lanes; ++i) {
        vector.words[i] = static_cast<std::uint32_t>(pair >> (i % 2 * 32));
    }
    return vector;
}

// Word i from `word_at(i)`; byte j of the vector from `byte_at(j)`.
template <class Function>
constexpr lane_vector by_word(Function word_at) noexcept
{
    lane_vector vector{};
    for (int i = 0; i < lanes; ++i) {
        vector.words[i] = static_cast<std::uint32_t>(word_at(i));
    }
    return vector;
}

template <class Function>
constexpr lane_vector by_byte(Function byte_at) noexcept
{
    return by_word([&](int i) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word |= static_cast<std::uint32_t>(byte_at(4 * i + b) & 0xFF) << (8 * b);
        }
        return word;
    });
}

// The vectors that groups use. Read from memory through constants(): the
// compiler otherwise builds each in place in the loop (a move and a
// broadcast) where a memory operand costs no instruction.
struct lane_constants {
    // Byte 4l + c of lane l's word from the group's bytes: red, green, blue
    // of pixel l (its bytes 3l + 2, 3l + 1, 3l); the fourth is masked off.
    lane_vector widening = by_byte([](int i) { return i % 4 == 3 ? 0 : 3 * (i / 4) + 2 - i % 4; });
    // The same one lane later, lane 0 from the second table's lane 15 (the
    // colours before the group): each lane's previous pixel.
    lane_vector widening_one_later = by_byte([](int i) {
        return i % 4 == 3 ? 0 : i < 4 ? 64 + 60 + i : 3 * (i / 4 - 1) + 2 - i % 4;
    });
    lane_vector hash_weights = every_word(0x00070503); // r x 3, g x 5, b x 7: a byte each
    lane_vector hash_term = every_word(opaque_hash_term);
    lane_vector position_bits = every_word(63);
    // Byte 8k + i from byte 8i + k: eight 64-bit rows become their bytes'
    // columns, so that each 64-bit word holds one 8 x 8 bit block of them.
    lane_vector byte_columns = by_byte([](int j) { return 8 * (j % 8) + j / 8; });
    lane_vector unit_vectors = every_pair(0x8040201008040201ull); // byte b: bit b
    // The affine transform's rows (byte 7 - b for bit b of its result) that
    // turn the mark of row j (bit 7 - j) into 8j + 128 for even lanes (lane
    // 2j's red byte is byte 8j) and 8j + 4 + 128 for odd ones: bits 3, 4, 5
    // from j by 0x55, 0x33, 0x0F; bit 7 by 0xFF; bit 2 for odd lanes.
    lane_vector even_red_bytes = every_pair(0x00000055330F00FFull);
    lane_vector odd_red_bytes = every_pair(0x0000FF55330F00FFull);
    lane_vector one_bit = every_pair(1);
    lane_vector low_words = every_pair(0xFFFFFFFFull);
    lane_vector diff_bias = every_word(0x020202);
    lane_vector diff_range = every_word(0x00FCFCFC); // the colour bytes only: the position byte is no colour
    lane_vector diff_weights = every_word(0x00010410);
    lane_vector diff_tag = every_word(op_diff);
    lane_vector green_twice = by_byte([](int j) { return j % 2 == 1 ? 0x80 : (j % 16) / 4 * 4 + 1; });
    lane_vector luma_bias = every_word(0x082008);
    lane_vector luma_range = every_word(0x00F0C0F0);
    lane_vector luma_low_bits = every_word(0x0F3F);
    lane_vector luma_high_bits = every_word(0xF000);
    lane_vector luma_tag = every_word(op_luma);
    lane_vector rgb_tag = every_word(op_rgb);
    lane_vector four_bytes = every_word(0xFFFFFFFFu);
    lane_vector two_bytes = every_word(0xFFFF);
    lane_vector one_byte = every_word(0xFF);
    // Lane l: the lanes below it; the byte of a run that ends on it, less
    // the count of leading zero bits of the new lanes below it (run_bytes()).
    lane_vector lanes_below = by_word([](int l) { return (1u << l) - 1; });
    lane_vector run_byte_base = by_word([](int l) { return op_run - 32 + static_cast<std::uint32_t>(l); });
    // Byte j of sixteen pixels all equal to a key's: blue, green, red by j % 3.
    lane_vector repeating_bgr = by_byte([](int j) { return 2 - j % 3; });
    // The index in planes: each lane's position in its word's first three
    // bytes (the fourth zero), green's byte moved to the second table, the
    // bytes each plane gives.
    lane_vector position_in_every_byte = by_byte([](int j) { return j % 4 == 3 ? 0x80 : j / 4 * 4; });
    lane_vector second_table = every_word(0x4000);
    lane_vector slot_numbers = by_word([](int l) { return l; }); // plus 16 a quarter
    lane_vector sixteen = every_word(16);
    lane_vector slot_bytes =
        by_word([](int l) { return static_cast<std::uint32_t>(l) << 24; }); // the same, byte 3
    lane_vector sixteen_in_byte_3 = every_word(16u << 24);
    lane_vector no_key_word = every_word(no_key);
    // Byte j: key byte c of position j within its half (of 32 positions).
    lane_vector plane_bytes[3] = {by_byte([](int j) { return (4 * j) & 127; }),
                                  by_byte([](int j) { return (4 * j + 1) & 127; }),
                                  by_byte([](int j) { return (4 * j + 2) & 127; })};
    // Positions 48-63 when empty: black, and (1, 0, 0) at black's own 53.
    lane_vector empty_at_53 = by_word([](int l) { return l == 53 - 48 ? 1 : 0; });
    // Added to a lane's red byte's number: its green's and its blue's.
    lane_vector green_byte = every_word(0x01010101);
    lane_vector blue_byte = every_word(0x02020202);
};

constexpr lane_constants group_constants{};

const lane_constants& constants() noexcept
{
    return from_memory(group_constants);
}

// The index as three byte planes: byte s of each holds red, green or blue
// of the pixel at position s. An empty position holds a colour whose own
// position is another (black, or (1, 0, 0) at black's position 53), so
// that no colour hits it.
struct plane_index {
    __m512i red, green, blue;

    explicit plane_index(keyed_state& state) noexcept
    {
        const lane_constants& k = constants();
        __m512i quarter[4];
        for (int q = 0; q < 4; ++q) {
            const __m512i keys = _mm512_loadu_si512(state.keys + 16 * q);
            const __mmask16 empty = _mm512_cmpeq_epi32_mask(keys, k.no_key_word);
            // (1, 0, 0) where black would be at its own position, else black.
            quarter[q] =
                _mm512_mask_blend_epi32(empty, keys, q == 3 ? k.empty_at_53 : _mm512_setzero_si512());
        }
        // Byte c of the keys at positions 0-31, then 32-63, by two two-table
        // byte permutes and a blend.
        const auto plane = [&](__m512i byte_numbers) {
            return _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull,
                                          _mm512_permutex2var_epi8(quarter[0], byte_numbers, quarter[1]),
                                          _mm512_permutex2var_epi8(quarter[2], byte_numbers, quarter[3]));
        };
        red = plane(k.plane_bytes[0]);
        green = plane(k.plane_bytes[1]);
        blue = plane(k.plane_bytes[2]);
    }

    // Each position's key (its colour and, in the fourth byte, the position)
    // where its colour's own position is it, else no_key.
    void save(keyed_state& state) const noexcept
    {
        const lane_constants& k = constants();
        __m512i slots = k.slot_numbers;
        __m512i slots_in_byte_3 = k.slot_bytes;
        for (int q = 0; q < 4; ++q) {
            const __m512i colours = at(slots);
            const __m512i own_positions =
                _mm512_and_si512(_mm512_dpbusd_epi32(k.hash_term, colours, k.hash_weights), k.position_bits);
            const __mmask16 own = _mm512_cmpeq_epi32_mask(own_positions, slots);
            const __m512i keys = _mm512_or_si512(colours, slots_in_byte_3);
            _mm512_storeu_si512(state.keys + 16 * q, _mm512_mask_blend_epi32(own, k.no_key_word, keys));
            slots = _mm512_add_epi32(slots, k.sixteen);
            slots_in_byte_3 = _mm512_add_epi32(slots_in_byte_3, k.sixteen_in_byte_3);
        }
    }

    // The colour each lane's position holds (its fourth byte zero): red and
    // green by one two-table byte permute, blue by a masked one.
    [[nodiscard]] __m512i at(__m512i positions) const noexcept
    {
        const lane_constants& k = constants();
        const __m512i position = _mm512_shuffle_epi8(positions, k.position_in_every_byte);
        const __m512i red_green = _mm512_mask2_permutex2var_epi8(
            red, _mm512_add_epi8(position, k.second_table), 0x3333333333333333ull, green);
        return _mm512_mask_permutexvar_epi8(red_green, 0x4444444444444444ull, position, blue);
    }
};

// A group's 48 bytes, in a 64-byte register: by a plain load where 64 bytes
// of the piece are left, by a masked one only at its end. A partially masked
// load is not prefetched: streamed from memory it ran at 0.56 of plain loads.
__m512i load_group_bytes(const std::uint8_t* bgr, const std::uint8_t* end) noexcept
{
    return end - bgr >= 64 ? _mm512_loadu_si512(bgr) : _mm512_maskz_loadu_epi8(group_bytes, bgr);
}

// A group's colours: each lane's red, green and blue in its word's first
// three bytes, the fourth zero. Not keys with their position byte, as the
// other implementations hold: the repeat compare and the chunk choice then
// wait on the load alone, not on the hash too (1.03-1.11x); the index and
// the chunks need no position byte. Each lane's previous colour comes from the same bytes by a permute beside
// the widening one (lane 0's from `before`), not from the colours one lane
// on: the repeat compare then waits on one permute, not on two.
QOIFY_STEP __m512i load_colours(const std::uint8_t* bgr, const std::uint8_t* end, __m512i before,
                                __m512i& positions, __m512i& previous) noexcept
{
    const lane_constants& k = constants();
    const __m512i bytes = load_group_bytes(bgr, end);
    const __m512i rgb = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, k.widening, bytes);
    previous = _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, bytes, k.widening_one_later, before);
    // r x 3 + g x 5 + b x 7 and the alpha's term in each word, by one dot
    // product of bytes (VNNI).
    positions = _mm512_and_si512(_mm512_dpbusd_epi32(k.hash_term, rgb, k.hash_weights), k.position_bits);
    return rgb;
}

// Which lanes hit the index: the index at a lane's position holds the colour
// of the nearest earlier lane with that position (conflict detection marks
// them all; the highest mark is the nearest), else the register index's.
// Every lane counts as stored: a lane that repeats stores what its position
// already holds.
QOIFY_STEP __mmask16 index_hits(const plane_index& index, __m512i colours, __m512i positions) noexcept
{
    const __m512i earlier = _mm512_conflict_epi32(positions);
    const __mmask16 has_earlier = _mm512_test_epi32_mask(earlier, earlier);
    // 31 less the count of leading zero bits: its low four bits, which are
    // all the permute reads, are the count's inverted (one instruction, no
    // constant).
    const __m512i leading = _mm512_lzcnt_epi32(earlier);
    const __m512i nearest = _mm512_ternarylogic_epi32(leading, leading, leading, 0x55);
    const __m512i held = _mm512_mask_permutexvar_epi32(index.at(positions), has_earlier, nearest, colours);
    return _mm512_cmpeq_epi32_mask(held, colours);
}

// For eight lanes' 64-bit rows, each with the bit of its lane's position:
// byte p of the result has bit 7 - i set where row i's lane is at position
// p, so that its lowest bit is the last of them there. Each 64-bit word of
// the shuffled rows is an 8 x 8 bit block (row i's byte k in byte i of word
// k), and the affine transform by the unit vectors transposes every block.
__m512i lanes_at_positions(__m512i rows) noexcept
{
    const lane_constants& k = constants();
    const __m512i blocks = _mm512_permutexvar_epi8(k.byte_columns, rows);
    return _mm512_gf2p8affine_epi64_epi8(k.unit_vectors, blocks, 0);
}

// Of the marks of lanes_at_positions(), each position's last lane as the
// number of its red byte in the group's colours, with bit 7 set; 0 where
// none is. The lowest mark is kept; a single bit's lane is then a linear
// map of it, the affine transform by `red_bytes` (a row for each bit of the
// number).
__m512i last_red_bytes(__m512i marks, __m512i red_bytes) noexcept
{
    const __m512i last = _mm512_and_si512(marks, _mm512_sub_epi8(_mm512_setzero_si512(), marks));
    return _mm512_gf2p8affine_epi64_epi8(last, red_bytes, 0);
}

// The index takes every lane's colour, the last lane at a position winning:
// the position bits of the even and of the odd lanes transposed, each
// position's last even and last odd lane as their red bytes' numbers, the
// greater of the two (the later lane), then each plane takes those lanes'
// bytes by one masked byte permute. Short, as it must be: the next group's
// query waits for it.
QOIFY_STEP void store_colours(plane_index& index, __m512i colours, __m512i positions) noexcept
{
    const lane_constants& k = constants();
    // Lane 2j's position bit in 64-bit row j from the row's low word, lane
    // 2j + 1's from its high word.
    const __m512i even_rows = _mm512_sllv_epi64(k.one_bit, _mm512_and_si512(positions, k.low_words));
    const __m512i odd_rows = _mm512_sllv_epi64(k.one_bit, _mm512_srli_epi64(positions, 32));
    const __m512i red_bytes = _mm512_max_epu8(last_red_bytes(lanes_at_positions(even_rows), k.even_red_bytes),
                                              last_red_bytes(lanes_at_positions(odd_rows), k.odd_red_bytes));
    const __mmask64 stored = _mm512_movepi8_mask(red_bytes);
    // The permutes read the low six bits of each byte.
    index.red = _mm512_mask_permutexvar_epi8(index.red, stored, red_bytes, colours);
    index.green =
        _mm512_mask_permutexvar_epi8(index.green, stored, _mm512_add_epi8(red_bytes, k.green_byte), colours);
    index.blue =
        _mm512_mask_permutexvar_epi8(index.blue, stored, _mm512_add_epi8(red_bytes, k.blue_byte), colours);
}

// Each lane's chunk, and the bytes of its word that the chunk takes (all
// ones in each byte taken).
struct group_chunks {
    __m512i chunk, taken;
};

QOIFY_STEP group_chunks choose_chunks(__m512i colours, __m512i previous, __m512i positions,
                                      __mmask16 hits) noexcept
{
    const lane_constants& k = constants();
    const __m512i delta = _mm512_sub_epi8(colours, previous);
    // DIFF: each difference plus 2 in 0..3; the position byte is not a colour.
    const __m512i diff_biased = _mm512_add_epi8(delta, k.diff_bias);
    const __mmask16 is_diff = _mm512_testn_epi32_mask(diff_biased, k.diff_range);
    // Its byte by one dot product of bytes added to the tag (VNNI).
    const __m512i diff_chunk = _mm512_dpbusd_epi32(k.diff_tag, diff_biased, k.diff_weights);
    // LUMA: red's and blue's differences less green's in bytes 0 and 2,
    // green's in byte 1, biased by 8, 32 and 8.
    const __m512i green_twice = _mm512_shuffle_epi8(delta, k.green_twice);
    const __m512i luma_biased = _mm512_add_epi8(_mm512_sub_epi8(delta, green_twice), k.luma_bias);
    const __mmask16 is_luma = _mm512_testn_epi32_mask(luma_biased, k.luma_range);
    const __m512i luma_chunk = _mm512_or_si512(
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(luma_biased, 8), k.luma_low_bits),
                        _mm512_and_si512(_mm512_slli_epi32(luma_biased, 12), k.luma_high_bits)),
        k.luma_tag);
    const __m512i rgb_chunk = _mm512_or_si512(_mm512_slli_epi32(colours, 8), k.rgb_tag);
    // Every DIFF is also a LUMA: the narrower wins, and a hit over both.
    const __m512i chunk = _mm512_mask_blend_epi32(
        hits,
        _mm512_mask_blend_epi32(is_diff, _mm512_mask_blend_epi32(is_luma, rgb_chunk, luma_chunk), diff_chunk),
        positions); // op_index is 0
    // By blends in turn, not by the masks' union: each mask written costs
    // more than a blend.
    const __m512i taken = _mm512_mask_mov_epi32(
        _mm512_mask_mov_epi32(_mm512_mask_blend_epi32(is_luma, k.four_bytes, k.two_bytes), is_diff,
                              k.one_byte),
        hits, k.one_byte);
    return {chunk, taken};
}

// The byte of each run that ends on a lane: the run goes back from that
// lane to the last new lane below it, found by counting the leading zero
// bits of the new lanes below it.
__m512i run_bytes(unsigned new_lanes) noexcept
{
    const lane_constants& k = constants();
    const __m512i new_below = _mm512_and_si512(_mm512_set1_epi32(static_cast<int>(new_lanes)), k.lanes_below);
    return _mm512_add_epi32(_mm512_lzcnt_epi32(new_below), k.run_byte_base);
}

// A group with at least one new lane: the run before its first new lane,
// then every lane's chunk (a repeating lane's is the byte of a run it ends,
// or nothing), packed by one byte compaction; the index takes every lane's
// colour. `run_so_far` becomes the run open at its end.
std::uint8_t* encode_group(plane_index& index, std::uint32_t& run_so_far, __m512i colours, __m512i positions,
                           __m512i previous, unsigned repeats, std::uint8_t* out) noexcept
{
    const __mmask16 hits = index_hits(index, colours, positions);
    const group_chunks chunks = choose_chunks(colours, previous, positions, hits);
    store_colours(index, colours, positions);

    const unsigned new_lanes = ~repeats & 0xFFFFu;
    const unsigned first_new = static_cast<unsigned>(__builtin_ctz(new_lanes));
    // A repeating lane before a new one other than the first new lane.
    const auto run_ends = static_cast<__mmask16>(repeats & (new_lanes & (new_lanes - 1)) >> 1);
    const __m512i word = _mm512_mask_blend_epi32(run_ends, chunks.chunk, run_bytes(new_lanes));
    const __m512i taken =
        _mm512_mask_mov_epi32(_mm512_maskz_mov_epi32(static_cast<__mmask16>(new_lanes), chunks.taken),
                              run_ends, constants().one_byte);
    const __mmask64 taken_bytes = _mm512_test_epi8_mask(taken, taken);
    const __m512i packed = _mm512_maskz_compress_epi8(taken_bytes, word);

    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    out = write_run_before(run_so_far + first_new, out);
    _mm512_storeu_si512(out, packed);
    out += __builtin_popcountll(taken_bytes);
    // The repeating lanes after the last new one: 15 less its number.
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(new_lanes) ^ 31) ^ 15u;
    return out;
}

// How many of the 32 pixels at `bgr` repeat the pixel whose bytes `pattern`
// holds, before the first that does not: sixteen at a time (48 bytes, a
// whole period of the pattern each).
QOIFY_STEP std::uint32_t repeating_pixels(const std::uint8_t* bgr, const std::uint8_t* end,
                                          __m512i pattern) noexcept
{
    const __mmask64 first = _mm512_mask_cmpeq_epi8_mask(group_bytes, load_group_bytes(bgr, end), pattern);
    const __mmask64 second =
        _mm512_mask_cmpeq_epi8_mask(group_bytes, load_group_bytes(bgr + 48, end), pattern);
    if ((first & second) == group_bytes) [[likely]] {
        return 32;
    }
    // Bit 48 is clear in each: at most 16 from each.
    return first != group_bytes ? static_cast<std::uint32_t>(__builtin_ctzll(~first)) / 3
                                : 16 + static_cast<std::uint32_t>(__builtin_ctzll(~second)) / 3;
}

std::uint32_t last_word(__m512i words) noexcept
{
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm512_extracti32x4_epi32(words, 3), 3));
}

// The group contract (groups/group_loop.hpp) for sixteen lanes.
struct avx512_groups {
    static constexpr int lanes = 16;
    static constexpr unsigned all_repeat = 0xFFFF;
    static constexpr std::uint32_t probe_pixels = 2 * lanes;
    // A probe at the second all-repeat group in a row: at the first, probes
    // that stop at once cost 4-9% on icons, plant textures, web pages and the
    // gradient.
    static constexpr unsigned probe_after = 2;
    using index = plane_index;
    const std::uint8_t* end; // of the piece: nothing past it is read

    explicit avx512_groups(const std::uint8_t* piece_end) noexcept : end(piece_end) {}

    struct group {
        __m512i colours, positions, previous; // previous: lane i has lane i - 1's colour
        unsigned repeats;
    };

    // The colours before a group (a key less its position byte): only the
    // last is used.
    [[nodiscard]] __m512i start(std::uint32_t previous) const noexcept
    {
        return _mm512_set1_epi32(static_cast<int>(colour_of(previous)));
    }

    [[nodiscard]] group load(const std::uint8_t* bgr, __m512i before) const noexcept
    {
        group g;
        g.colours = load_colours(bgr, end, before, g.positions, g.previous);
        g.repeats = static_cast<unsigned>(_mm512_cmpeq_epi32_mask(g.colours, g.previous));
        return g;
    }

    [[nodiscard]] __m512i after(const group& g) const noexcept { return g.colours; }

    std::uint8_t* encode(index& registers, const group& g, std::uint32_t& run, std::uint32_t& previous,
                         std::uint8_t* out) const noexcept
    {
        out = encode_group(registers, run, g.colours, g.positions, g.previous, g.repeats, out);
        previous = last_word(g.colours) | last_word(g.positions) << 24; // its key
        return out;
    }

    [[nodiscard]] __m512i pattern_of(std::uint32_t key) const noexcept
    {
        return _mm512_permutexvar_epi8(constants().repeating_bgr, _mm512_set1_epi32(static_cast<int>(key)));
    }

    [[nodiscard]] std::uint32_t repeating(const std::uint8_t* bgr, __m512i pattern) const noexcept
    {
        return repeating_pixels(bgr, end, pattern);
    }
};

} // namespace

std::size_t encode_avx512(encoder_state& state, int channels, const std::uint8_t* pixels,
                          std::size_t pixel_count, std::uint8_t* out)
{
    if (channels == 4) {
        return encode_pixels_plainly(state, channels, pixels, pixel_count, out);
    }
    return encode_in_groups<avx512_groups>(state, pixels, pixel_count, out);
}

} // namespace qoify::encoder
