// The AVX2 implementation: the group loop (groups/group_loop.hpp) over
// groups of eight lanes. A group is loaded and widened to keys; the index
// query compares each lane with the lanes before it (the nearest with the
// same position decides) and reads the index lane by lane; each lane's
// chunk is chosen by masks, and one table shuffle a half group packs the
// chunks. Four-channel pixels, which the program never makes, go through
// the plain loop. Built with the AVX2 flags (CMakeLists.txt).
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/group_loop.hpp"
#include "qoi/encoder/groups/packing_table.hpp"
#include "qoi/encoder/groups/run_table.hpp"
#include "qoi/encoder/groups/word_constants.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"
#include "qoi/encoder/step.hpp"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace qoify::encoder {

namespace {

constexpr int lanes = 8;
// The words groups use in every lane (groups/word_constants.hpp).
using lane_constants = word_constants<lanes>;

constexpr lane_constants group_constants{};

const lane_constants& constants() noexcept
{
    return from_memory(group_constants);
}

// Eight pixels of blue, green, red bytes as keys, read as two 16-byte
// halves so that nothing past the group is read.
QOIFY_STEP __m256i load_keys(const std::uint8_t* bgr, __m256i& positions) noexcept
{
    const lane_constants& k = constants();
    const __m256i bytes =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bgr + 8), reinterpret_cast<const __m128i*>(bgr));
    const __m256i rgb =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 6,
                                                    5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1));
    // r x 3 + g x 5 + b x 7 in each word, then the alpha's term.
    const __m256i pairs = _mm256_maddubs_epi16(rgb, k.hash_weights);
    const __m256i sums = _mm256_madd_epi16(pairs, k.pair_sum);
    positions = _mm256_and_si256(_mm256_add_epi32(sums, k.hash_term), k.position_bits);
    return _mm256_or_si256(rgb, _mm256_slli_epi32(positions, 24));
}

// The keys of the lanes `back` lanes before each lane: the group's own
// lanes, then those of the eight keys before it (`middle` is the last
// four of those and the first four of the group's).
template <int back>
__m256i lanes_back(__m256i keys, __m256i before, __m256i middle) noexcept
{
    if constexpr (back < 4) {
        return _mm256_alignr_epi8(keys, middle, 16 - 4 * back);
    } else if constexpr (back == 4) {
        return middle;
    } else {
        return _mm256_alignr_epi8(middle, before, 32 - 4 * back);
    }
}

// Which lanes hit the index: the index at a lane's position holds the key
// of the nearest earlier lane with that position, else the table's. Every
// lane counts as stored: a lane that repeats stores what its position
// already holds. A key's position byte is its top one, so a byte compare
// answers both questions at once: the sign of each word (same position)
// picks the nearest such lane, the nearest last, and all four bytes equal
// is a hit. Seven compares for eight lanes; each lane's table entry is read
// lane by lane, which measured faster here than a gather.
template <int back>
__m256i nearest_match(__m256i match, __m256i keys, __m256i before, __m256i middle) noexcept
{
    if constexpr (back == 0) {
        return match;
    } else {
        const __m256i same_bytes = _mm256_cmpeq_epi8(lanes_back<back>(keys, before, middle), keys);
        const __m256i nearer = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(match), _mm256_castsi256_ps(same_bytes), _mm256_castsi256_ps(same_bytes)));
        return nearest_match<back - 1>(nearer, keys, before, middle);
    }
}

QOIFY_STEP __m256i index_hits(const keyed_state& state, __m256i keys, __m256i positions, __m256i before,
                              __m256i middle) noexcept
{
    const lane_constants& k = constants();
    const __m128i low = _mm256_castsi256_si128(positions);
    const __m128i high = _mm256_extracti128_si256(positions, 1);
    const std::uint64_t p01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(low));
    const std::uint64_t p23 = static_cast<std::uint64_t>(_mm_extract_epi64(low, 1));
    const std::uint64_t p45 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(high));
    const std::uint64_t p67 = static_cast<std::uint64_t>(_mm_extract_epi64(high, 1));
    const __m256i table =
        _mm256_setr_epi32(static_cast<int>(state.keys[p01 & 63]), static_cast<int>(state.keys[p01 >> 32]),
                          static_cast<int>(state.keys[p23 & 63]), static_cast<int>(state.keys[p23 >> 32]),
                          static_cast<int>(state.keys[p45 & 63]), static_cast<int>(state.keys[p45 >> 32]),
                          static_cast<int>(state.keys[p67 & 63]), static_cast<int>(state.keys[p67 >> 32]));
    const __m256i match = nearest_match<lanes - 1>(_mm256_cmpeq_epi8(table, keys), keys, before, middle);
    return _mm256_cmpeq_epi32(match, k.all_bits);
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

QOIFY_STEP group_chunks choose_chunks(__m256i keys, __m256i previous, __m256i positions,
                                      __m256i hits) noexcept
{
    const lane_constants& k = constants();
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

// The index takes every lane's key in order, so that the last lane at a
// position wins; the keys come out of the vector two at a time. Returns
// the last key.
QOIFY_STEP std::uint32_t store_keys(keyed_state& state, __m256i keys) noexcept
{
    const __m128i low_keys = _mm256_castsi256_si128(keys);
    const __m128i high_keys = _mm256_extracti128_si256(keys, 1);
    const std::uint64_t key_pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(low_keys)),
                                        static_cast<std::uint64_t>(_mm_extract_epi64(low_keys, 1)),
                                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(high_keys)),
                                        static_cast<std::uint64_t>(_mm_extract_epi64(high_keys, 1))};
    for (const std::uint64_t pair : key_pairs) {
        state.keys[(pair >> 24) & 0xFF] = static_cast<std::uint32_t>(pair);
        state.keys[pair >> 56] = static_cast<std::uint32_t>(pair >> 32);
    }
    return static_cast<std::uint32_t>(key_pairs[3] >> 32);
}

// Sixteen pixels of blue, green, red bytes that all repeat one pixel, as
// the two 32-byte loads at bytes 0 and 16 of their 48 see them.
struct run_pattern {
    __m256i first, second;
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
    return {repeated_bgr<0>(every_word), repeated_bgr<16>(every_word)};
}
} // namespace avx2

// How many of the sixteen pixels at `bgr` repeat the pattern's pixel
// before the first that does not.
QOIFY_STEP std::uint32_t repeating_pixels(const std::uint8_t* bgr, const run_pattern& pattern) noexcept
{
    const __m256i first =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr)), pattern.first);
    const __m256i second =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 16)), pattern.second);
    if (_mm256_movemask_epi8(_mm256_and_si256(first, second)) == -1) {
        return 2 * lanes; // the common case inside a run: no count needed
    }
    // Bytes 0 to 47 equal to the pattern's; bit 48 stops the count.
    const auto first_same = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
    const auto second_same = static_cast<std::uint32_t>(_mm256_movemask_epi8(second));
    const std::uint64_t same = first_same | std::uint64_t{second_same >> 16} << 32 | std::uint64_t{1} << 48;
    return static_cast<std::uint32_t>(__builtin_ctzll(~same)) / 3;
}

// A group with at least one new lane: the run before its first new lane,
// then every lane's chunk (a repeating lane's is the byte of a run it ends,
// or nothing), packed by half groups; the index takes every lane's key.
// `run_so_far` and `last` become the run open at its end and its last key.
std::uint8_t* encode_group(keyed_state& state, std::uint32_t& run_so_far, std::uint32_t& last, __m256i keys,
                           __m256i positions, __m256i before, __m256i middle, __m256i previous,
                           unsigned repeats, std::uint8_t* out) noexcept
{
    const __m256i hits = index_hits(state, keys, positions, before, middle);
    const group_chunks chunks = choose_chunks(keys, previous, positions, hits);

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
    last = store_keys(state, keys);
    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    out = write_run_before(run_so_far + static_cast<std::uint32_t>(__builtin_ctz(~repeats)), out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += packing.length[first_half];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += packing.length[second_half];
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(~(repeats << 24)));
    return out;
}

// The group contract (groups/group_loop.hpp) for eight lanes. The index is
// the keyed state's own table.
struct avx2_groups {
    static constexpr int lanes = 8;
    static constexpr unsigned all_repeat = 0xFF;
    static constexpr std::uint32_t probe_pixels = 2 * lanes;

    explicit avx2_groups(const std::uint8_t* /* piece end: every load stays within its group */) noexcept {}

    struct index {
        keyed_state& state;
        explicit index(keyed_state& keyed) noexcept : state(keyed) {}
        void save(keyed_state&) const noexcept {}
    };

    struct group {
        __m256i keys, positions, before, middle, previous;
        unsigned repeats;
    };

    // The eight keys before a group. Only the last must be real (the pixel
    // before the group): the table already holds every earlier pixel, so
    // the others may be real or no_key, which matches nothing.
    [[nodiscard]] __m256i start(std::uint32_t previous) const noexcept
    {
        return _mm256_blend_epi32(_mm256_set1_epi32(static_cast<int>(no_key)),
                                  _mm256_set1_epi32(static_cast<int>(previous)), 0x80);
    }

    [[nodiscard]] group load(const std::uint8_t* bgr, __m256i before) const noexcept
    {
        group g;
        g.keys = load_keys(bgr, g.positions);
        g.before = before;
        g.middle = _mm256_permute2x128_si256(before, g.keys, 0x21);
        g.previous = lanes_back<1>(g.keys, before, g.middle);
        g.repeats = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(g.keys, g.previous))));
        return g;
    }

    [[nodiscard]] __m256i after(const group& g) const noexcept { return g.keys; }

    std::uint8_t* encode(index& table, const group& g, std::uint32_t& run, std::uint32_t& previous,
                         std::uint8_t* out) const noexcept
    {
        return encode_group(table.state, run, previous, g.keys, g.positions, g.before, g.middle, g.previous,
                            g.repeats, out);
    }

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
