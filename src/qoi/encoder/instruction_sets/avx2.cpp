// The AVX2 implementation: the group loop (groups/group_loop.hpp) over
// groups of eight lanes. A group is loaded and widened to colours (keys
// less their position byte), its keys made beside them; the index is read
// and written in one pass over the lanes, in order; each lane's
// chunk is chosen by masks, and one table shuffle a half group packs the
// chunks. Four-channel pixels, which the program never makes, go through
// the plain loop. Built with the AVX2 flags (CMakeLists.txt).
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/group_loop.hpp"
#include "qoi/encoder/groups/packing_table.hpp"
#include "qoi/encoder/groups/run_table.hpp"
#include "qoi/encoder/groups/waiting_output.hpp"
#include "qoi/encoder/groups/word_constants.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"
#include "qoi/encoder/step.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace qoify::encoder {

namespace {

constexpr int lanes = 8;
// The words groups use in every lane (groups/word_constants.hpp).
using lane_constants = word_constants<lanes>;

constexpr lane_constants group_constants{};

// Eight pixels of blue, green, red bytes as colours (the fourth byte zero),
// read as two 16-byte halves so that nothing past the group is read. Not as
// keys: the repeat compare and the chunk choice then wait on the load
// alone, not on the hash too (1.05-1.08x); only the index pass takes keys.
QOIFY_STEP __m256i load_colours(const lane_constants& k, const std::uint8_t* bgr, __m256i& positions) noexcept
{
    const __m256i bytes =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bgr + 8), reinterpret_cast<const __m128i*>(bgr));
    const __m256i rgb =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 6,
                                                    5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1));
    // r x 3 + g x 5 + b x 7 in each word, then the alpha's term.
    const __m256i pairs = _mm256_maddubs_epi16(rgb, k.hash_weights);
    const __m256i sums = _mm256_madd_epi16(pairs, k.pair_sum);
    positions = _mm256_and_si256(_mm256_add_epi32(sums, k.hash_term), k.position_bits);
    return rgb;
}

// Which lanes hit the index, and the index taking every lane's key: one
// pass over the lanes in order, each reading the entry at its position into
// its lane and then storing its key there. Program order is the format's
// order: a lane sees what earlier lanes of the group stored, and the last
// lane at a position wins, with no search among the lanes. Every lane may
// store: a lane that repeats or hits stores what its position already
// holds. Entries are inserted into the lanes straight from memory and keys
// stored straight from the vector, so that no general register holds
// either; the positions come out as eight bytes of one register. Returns
// the hits; `last` becomes the last lane's key.
template <int lane>
[[gnu::always_inline]] inline void visit_lane(std::uint32_t* table, std::uint64_t positions,
                                              __m128i half_keys, __m128i& held) noexcept
{
    std::uint32_t* const entry = table + (std::rotr(positions, 8 * lane) & 0xFF);
    if constexpr (lane % 4 == 0) {
        held = _mm_cvtsi32_si128(static_cast<int>(*entry));
        _mm_storeu_si32(entry, half_keys);
    } else {
        held = _mm_insert_epi32(held, static_cast<int>(*entry), lane % 4);
        *entry = static_cast<std::uint32_t>(_mm_extract_epi32(half_keys, lane % 4));
    }
}

QOIFY_STEP __m256i index_pass(keyed_state& state, __m256i keys, __m256i positions,
                              std::uint32_t& last) noexcept
{
    const __m256i position_bytes = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(positions,
                            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                             4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const auto at = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(position_bytes)));
    const __m128i low_keys = _mm256_castsi256_si128(keys);
    const __m128i high_keys = _mm256_extracti128_si256(keys, 1);
    __m128i held_low, held_high;
    visit_lane<0>(state.keys, at, low_keys, held_low);
    visit_lane<1>(state.keys, at, low_keys, held_low);
    visit_lane<2>(state.keys, at, low_keys, held_low);
    visit_lane<3>(state.keys, at, low_keys, held_low);
    visit_lane<4>(state.keys, at, high_keys, held_high);
    visit_lane<5>(state.keys, at, high_keys, held_high);
    visit_lane<6>(state.keys, at, high_keys, held_high);
    visit_lane<7>(state.keys, at, high_keys, held_high);
    last = static_cast<std::uint32_t>(_mm_extract_epi32(high_keys, 3));
    return _mm256_cmpeq_epi32(_mm256_set_m128i(held_high, held_low), keys);
}

// Each word of `if_set` where `mask` is all ones, else of `if_clear`.
// (A float blend: a byte blend would have the compiler recompute every
// mask's sign bytes first.)
__m256i select(__m256i mask, __m256i if_set, __m256i if_clear) noexcept
{
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(if_clear), _mm256_castsi256_ps(if_set),
                                                _mm256_castsi256_ps(mask)));
}

// Each new lane's chunk, and which lanes' chunks take one, two or four
// bytes.
struct group_chunks {
    __m256i chunk, one_byte, two_bytes, four_bytes;
};

QOIFY_STEP group_chunks choose_chunks(const lane_constants& k, __m256i keys, __m256i previous,
                                      __m256i positions, __m256i hits) noexcept
{
    const __m256i delta = _mm256_sub_epi8(keys, previous);
    // DIFF: each difference plus 2 in 0..3; the position byte is not a colour.
    const __m256i diff_biased = _mm256_add_epi8(delta, k.diff_bias);
    const __m256i is_diff =
        _mm256_cmpeq_epi32(_mm256_and_si256(diff_biased, k.diff_range), _mm256_setzero_si256());
    const __m256i diff_chunk = _mm256_or_si256(
        _mm256_madd_epi16(_mm256_maddubs_epi16(diff_biased, k.diff_weights), k.pair_sum), k.diff_tag);
    // LUMA: red's and blue's differences less green's in bytes 0 and 2,
    // green's in byte 1, biased by 8, 32 and 8.
    const __m256i green_twice = _mm256_shuffle_epi8(
        delta, _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, //
                                1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    const __m256i luma_biased = _mm256_add_epi8(_mm256_sub_epi8(delta, green_twice), k.luma_bias);
    const __m256i is_luma =
        _mm256_cmpeq_epi32(_mm256_and_si256(luma_biased, k.luma_range), _mm256_setzero_si256());
    const __m256i luma_chunk = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(luma_biased, 8), k.luma_low_bits),
                        _mm256_and_si256(_mm256_slli_epi32(luma_biased, 12), k.luma_high_bits)),
        k.luma_tag);
    const __m256i rgb_chunk = _mm256_or_si256(_mm256_slli_epi32(keys, 8), k.rgb_tag);
    // Every DIFF is also a LUMA: the narrower wins, and a hit over both.
    const __m256i hit_or_diff = _mm256_or_si256(hits, is_diff);
    return {select(hits, positions,
                   select(is_diff, diff_chunk, select(is_luma, luma_chunk, rgb_chunk))), // op_index is 0
            hit_or_diff, _mm256_andnot_si256(hit_or_diff, is_luma),
            _mm256_andnot_si256(_mm256_or_si256(hits, is_luma), k.all_bits)};
}

constexpr run_table<lanes> runs_in_group{};

// Four lanes' chunks packed from their 16 bytes, lane l's byte k at 4l + k.
constexpr packing_table packing([](unsigned lane, unsigned byte) { return 4 * lane + byte; });

// Thirty-two pixels of blue, green, red bytes that all repeat one pixel, as
// the three 32-byte loads of their 96 see them.
struct run_pattern {
    __m256i first, second, third;
};

template <int from>
__m256i repeated_bgr(__m256i key_in_every_word) noexcept
{
    // Byte j of the pixels is blue, green or red by j % 3: key bytes 2, 1, 0.
    constexpr auto byte = [](int j) { return static_cast<char>(2 - (from + j) % 3); };
    return _mm256_shuffle_epi8(
        key_in_every_word,
        _mm256_setr_epi8(byte(0), byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7), byte(8),
                         byte(9), byte(10), byte(11), byte(12), byte(13), byte(14), byte(15), byte(16),
                         byte(17), byte(18), byte(19), byte(20), byte(21), byte(22), byte(23), byte(24),
                         byte(25), byte(26), byte(27), byte(28), byte(29), byte(30), byte(31)));
}

namespace avx2 {
run_pattern pattern_of(std::uint32_t key) noexcept
{
    const __m256i every_word = _mm256_set1_epi32(static_cast<int>(key));
    return {repeated_bgr<0>(every_word), repeated_bgr<32>(every_word), repeated_bgr<64>(every_word)};
}
} // namespace avx2

// How many of the thirty-two pixels at `bgr` repeat the pattern's pixel
// before the first that does not.
QOIFY_STEP std::uint32_t repeating_pixels(const std::uint8_t* bgr, const run_pattern& pattern) noexcept
{
    const __m256i first =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr)), pattern.first);
    const __m256i second =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 32)), pattern.second);
    const __m256i third =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 64)), pattern.third);
    if (_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(first, second), third)) == -1) {
        return 4 * lanes; // the common case inside a run: no count needed
    }
    // The first byte that differs, of the 96.
    const auto first_same = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
    const auto second_same = static_cast<std::uint32_t>(_mm256_movemask_epi8(second));
    const auto third_same = static_cast<std::uint32_t>(_mm256_movemask_epi8(third));
    const std::uint64_t low = first_same | std::uint64_t{second_same} << 32;
    const std::uint32_t differs = ~low != 0 ? static_cast<std::uint32_t>(__builtin_ctzll(~low))
                                            : 64 + static_cast<std::uint32_t>(__builtin_ctz(~third_same));
    return differs / 3;
}

// A group's chunks packed by half groups, after the bytes of the run before
// its first new lane, ready to be written: the ends of the run's bytes, of
// the first half's chunks and of all are known before the output's address.
struct packed_group {
    __m256i halves;
    std::uint16_t run; // its two bytes, first at the lower address
    std::uint32_t run_end, first_end, end;

    std::uint8_t* write(std::uint8_t* out) const noexcept
    {
        std::memcpy(out, &run, sizeof run);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + run_end), _mm256_castsi256_si128(halves));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first_end), _mm256_extracti128_si256(halves, 1));
        return out + end;
    }
};

// A group with at least one new lane: the run before its first new lane,
// then every lane's chunk (a repeating lane's is the byte of a run it ends,
// or nothing), packed by half groups, to be written after the next group's
// index pass; the index takes every lane's key. `run_so_far` and `last`
// become the run open at its end and its last key.
std::uint8_t* encode_group(const lane_constants& k, keyed_state& state, waiting_output<packed_group>& output,
                           std::uint32_t& run_so_far, std::uint32_t& last, __m256i colours, __m256i positions,
                           __m256i previous, unsigned repeats, std::uint8_t* out) noexcept
{
    const __m256i keys = _mm256_or_si256(colours, _mm256_slli_epi32(positions, 24));
    const __m256i hits = index_pass(state, keys, positions, last);
    out = output.write_waiting(out);
    const group_chunks chunks = choose_chunks(k, colours, previous, positions, hits);

    const lane_runs<lanes>& runs = runs_in_group.by_mask[repeats];
    const __m256i run_byte =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(runs.run_byte)));
    const __m256i is_new =
        _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(runs.is_new)));
    const __m256i ends_run = _mm256_cmpgt_epi32(run_byte, _mm256_setzero_si256());
    const __m256i chunk = select(is_new, chunks.chunk, run_byte);
    // Each lane's length code: 0 for none, 1, 2 and 3 for one, two and four bytes.
    const __m256i four_bytes = _mm256_and_si256(chunks.four_bytes, is_new);
    const __m256i code_low =
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(chunks.one_byte, is_new), ends_run), four_bytes);
    const __m256i code_high = _mm256_or_si256(_mm256_and_si256(chunks.two_bytes, is_new), four_bytes);
    const unsigned low_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(code_low)));
    const unsigned high_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(code_high)));
    const unsigned first_half = (low_bits & 0xF) | (high_bits & 0xF) << 4;
    const unsigned second_half = low_bits >> 4 | (high_bits & 0xF0);
    const __m256i packed = _mm256_shuffle_epi8(
        chunk, _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(packing.shuffle[second_half]),
                                   reinterpret_cast<const __m128i*>(packing.shuffle[first_half])));
    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    const run_bytes& run =
        runs_before.by_length[run_so_far + static_cast<std::uint32_t>(__builtin_ctz(~repeats))];
    const std::uint32_t first_end = run.length + packing.length[first_half];
    output.waiting = {packed, run_word(run), run.length, first_end, first_end + packing.length[second_half]};
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(~(repeats << 24)));
    return out;
}

// The group contract (groups/group_loop.hpp) for eight lanes. The index is
// the keyed state's own table.
struct avx2_groups {
    static constexpr int lanes = 8;
    static constexpr unsigned all_repeat = 0xFF;
    static constexpr std::uint32_t probe_pixels = 4 * lanes;
    // A probe at the first all-repeat group: at the second, it measured 0.91x
    // on the gradient here.
    static constexpr unsigned probe_after = 1;

    // The constants, copied beside the index: see word_constants.hpp.
    lane_constants words = group_constants;

    explicit avx2_groups(const std::uint8_t* /* piece end: every load stays within its group */) noexcept {}

    struct index {
        keyed_state& state;
        waiting_output<packed_group> output;
        explicit index(keyed_state& keyed) noexcept : state(keyed) {}
        void save(keyed_state&) const noexcept {}
    };

    struct group {
        __m256i colours, positions, previous;
        unsigned repeats;
    };

    // The colours before a group: only the last lane's, the pixel before the
    // group, is read.
    [[nodiscard]] __m256i start(std::uint32_t previous) const noexcept
    {
        return _mm256_set1_epi32(static_cast<int>(colour_of(previous)));
    }

    [[nodiscard]] group load(const std::uint8_t* bgr, __m256i before) const noexcept
    {
        group g;
        g.colours = load_colours(from_memory(words), bgr, g.positions);
        g.previous = _mm256_alignr_epi8(g.colours, _mm256_permute2x128_si256(before, g.colours, 0x21), 12);
        g.repeats = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(g.colours, g.previous))));
        return g;
    }

    [[nodiscard]] __m256i after(const group& g) const noexcept { return g.colours; }

    std::uint8_t* encode(index& table, const group& g, std::uint32_t& run, std::uint32_t& previous,
                         std::uint8_t* out) const noexcept
    {
        return encode_group(from_memory(words), table.state, table.output, run, previous, g.colours,
                            g.positions, g.previous, g.repeats, out);
    }

    // The group still waiting, written.
    std::uint8_t* flush(index& table, std::uint8_t* out) const noexcept { return table.output.flush(out); }

    [[nodiscard]] run_pattern pattern_of(std::uint32_t key) const noexcept { return avx2::pattern_of(key); }

    [[nodiscard]] std::uint32_t repeating(const std::uint8_t* bgr, const run_pattern& pattern) const noexcept
    {
        return repeating_pixels(bgr, pattern);
    }
};

} // namespace

std::size_t encode_avx2(encoder_state& state, int channels, const std::uint8_t* pixels,
                        std::size_t pixel_count, std::uint8_t* out)
{
    if (channels == 4) {
        return encode_pixels_plainly(state, channels, pixels, pixel_count, out);
    }
    return encode_in_groups<avx2_groups>(state, pixels, pixel_count, out);
}

} // namespace qoify::encoder
