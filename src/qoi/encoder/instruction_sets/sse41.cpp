// The SSE4.1 implementation, for x86 processors without AVX2 (Atom,
// Celeron and Pentium N-series among them): the group loop
// (groups/group_loop.hpp) over groups of four lanes, the AVX2 groups
// (avx2.cpp) in 128-bit vectors. A group is loaded and widened to colours,
// its keys made beside them; the index is read and written in one pass
// over the lanes, in order; one table shuffle packs the group's chunks,
// written after the next group's index pass.
// Four-channel pixels, which the program never makes, go through the plain
// loop. Built with the SSSE3 and SSE4.1 flags (CMakeLists.txt).
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/group_loop.hpp"
#include "qoi/encoder/groups/packing_table.hpp"
#include "qoi/encoder/groups/run_table.hpp"
#include "qoi/encoder/groups/waiting_output.hpp"
#include "qoi/encoder/groups/word_constants.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"
#include "qoi/encoder/step.hpp"

#include <cstdint>
#include <cstring>

#include <smmintrin.h>

namespace qoify::encoder {

namespace {

constexpr int lanes = 4;

// The words groups use in every lane (groups/word_constants.hpp).
using lane_constants = word_constants<lanes>;

constexpr lane_constants group_constants{};

// Four pixels of blue, green, red bytes as colours (keys less their position
// byte, as in avx2.cpp: 1.03-1.13x); exactly their 12 bytes are read.
QOIFY_STEP __m128i load_colours(const lane_constants& k, const std::uint8_t* bgr, __m128i& positions) noexcept
{
    std::int32_t last_four = 0;
    std::memcpy(&last_four, bgr + 8, sizeof last_four);
    const __m128i bytes =
        _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bgr)), last_four, 2);
    const __m128i rgb =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
    // r x 3 + g x 5 + b x 7 in each word, then the alpha's term.
    const __m128i sums = _mm_madd_epi16(_mm_maddubs_epi16(rgb, k.hash_weights), k.pair_sum);
    positions = _mm_and_si128(_mm_add_epi32(sums, k.hash_term), k.position_bits);
    return rgb;
}

// Each word of `if_set` where `mask` is all ones, else of `if_clear`.
__m128i select(__m128i mask, __m128i if_set, __m128i if_clear) noexcept
{
    return _mm_castps_si128(
        _mm_blendv_ps(_mm_castsi128_ps(if_clear), _mm_castsi128_ps(if_set), _mm_castsi128_ps(mask)));
}

// Which lanes hit the index, and the index taking every lane's key, as in
// the AVX2 groups: one pass over the lanes in order, each reading the entry
// at its position into its lane, then storing its key there. Returns the
// hits; `last` becomes the last lane's key.
template <int lane>
[[gnu::always_inline]] inline void visit_lane(std::uint32_t* table, std::uint32_t positions, __m128i keys,
                                              __m128i& held) noexcept
{
    std::uint32_t* const entry = table + ((positions >> (8 * lane)) & 0xFF);
    if constexpr (lane == 0) {
        held = _mm_cvtsi32_si128(static_cast<int>(*entry));
        _mm_storeu_si32(entry, keys);
    } else {
        held = _mm_insert_epi32(held, static_cast<int>(*entry), lane);
        *entry = static_cast<std::uint32_t>(_mm_extract_epi32(keys, lane));
    }
}

QOIFY_STEP __m128i index_pass(keyed_state& state, __m128i keys, __m128i positions,
                              std::uint32_t& last) noexcept
{
    const auto at = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(
        positions, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
    __m128i held;
    visit_lane<0>(state.keys, at, keys, held);
    visit_lane<1>(state.keys, at, keys, held);
    visit_lane<2>(state.keys, at, keys, held);
    visit_lane<3>(state.keys, at, keys, held);
    last = static_cast<std::uint32_t>(_mm_extract_epi32(keys, 3));
    return _mm_cmpeq_epi32(held, keys);
}

// Each new lane's chunk, and which lanes' chunks take one, two or four
// bytes.
struct group_chunks {
    __m128i chunk, one_byte, two_bytes, four_bytes;
};

QOIFY_STEP group_chunks choose_chunks(const lane_constants& k, __m128i keys, __m128i previous,
                                      __m128i positions, __m128i hits) noexcept
{
    const __m128i delta = _mm_sub_epi8(keys, previous);
    // DIFF: each difference plus 2 in 0..3; the position byte is not a colour.
    const __m128i diff_biased = _mm_add_epi8(delta, k.diff_bias);
    const __m128i is_diff = _mm_cmpeq_epi32(_mm_and_si128(diff_biased, k.diff_range), _mm_setzero_si128());
    const __m128i diff_chunk =
        _mm_or_si128(_mm_madd_epi16(_mm_maddubs_epi16(diff_biased, k.diff_weights), k.pair_sum), k.diff_tag);
    // LUMA: red's and blue's differences less green's in bytes 0 and 2,
    // green's in byte 1, biased by 8, 32 and 8.
    const __m128i green_twice =
        _mm_shuffle_epi8(delta, _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    const __m128i luma_biased = _mm_add_epi8(_mm_sub_epi8(delta, green_twice), k.luma_bias);
    const __m128i is_luma = _mm_cmpeq_epi32(_mm_and_si128(luma_biased, k.luma_range), _mm_setzero_si128());
    const __m128i luma_chunk =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(luma_biased, 8), k.luma_low_bits),
                                  _mm_and_si128(_mm_slli_epi32(luma_biased, 12), k.luma_high_bits)),
                     k.luma_tag);
    const __m128i rgb_chunk = _mm_or_si128(_mm_slli_epi32(keys, 8), k.rgb_tag);
    // Every DIFF is also a LUMA: the narrower wins, and a hit over both.
    const __m128i hit_or_diff = _mm_or_si128(hits, is_diff);
    return {select(hits, positions, select(is_diff, diff_chunk, select(is_luma, luma_chunk, rgb_chunk))),
            hit_or_diff, _mm_andnot_si128(hit_or_diff, is_luma),
            _mm_andnot_si128(_mm_or_si128(hits, is_luma), k.all_bits)};
}

constexpr run_table<lanes> runs_in_group{};

// Four lanes' chunks packed from their 16 bytes, lane l's byte k at 4l + k.
constexpr packing_table packing([](unsigned lane, unsigned byte) { return 4 * lane + byte; });

__m128i widened(const std::int8_t* bytes) noexcept
{
    std::int32_t four = 0;
    std::memcpy(&four, bytes, sizeof four);
    return _mm_cvtepi8_epi32(_mm_cvtsi32_si128(four));
}

// A group's chunks packed, after the bytes of the run before its first new
// lane, ready to be written, as in the AVX2 groups.
struct packed_group {
    __m128i chunks;
    std::uint16_t run; // its two bytes, first at the lower address
    std::uint32_t run_end, end;

    std::uint8_t* write(std::uint8_t* out) const noexcept
    {
        std::memcpy(out, &run, sizeof run);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + run_end), chunks);
        return out + end;
    }
};

// A group with at least one new lane, as in the AVX2 groups, packed by one
// shuffle.
std::uint8_t* encode_group(const lane_constants& k, keyed_state& state, waiting_output<packed_group>& output,
                           std::uint32_t& run_so_far, std::uint32_t& last, __m128i colours, __m128i positions,
                           __m128i previous, unsigned repeats, std::uint8_t* out) noexcept
{
    const __m128i keys = _mm_or_si128(colours, _mm_slli_epi32(positions, 24));
    const __m128i hits = index_pass(state, keys, positions, last);
    out = output.write_waiting(out);
    const group_chunks chunks = choose_chunks(k, colours, previous, positions, hits);
    const lane_runs<lanes>& runs = runs_in_group.by_mask[repeats];
    std::int32_t runs_ending = 0;
    std::memcpy(&runs_ending, runs.run_byte, sizeof runs_ending);
    const __m128i run_byte = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(runs_ending));
    const __m128i is_new = widened(runs.is_new);
    const __m128i ends_run = _mm_cmpgt_epi32(run_byte, _mm_setzero_si128());
    const __m128i chunk = select(is_new, chunks.chunk, run_byte);
    // Each lane's length code: 0 for none, 1, 2 and 3 for one, two and four bytes.
    const __m128i four_bytes = _mm_and_si128(chunks.four_bytes, is_new);
    const __m128i code_low =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(chunks.one_byte, is_new), ends_run), four_bytes);
    const __m128i code_high = _mm_or_si128(_mm_and_si128(chunks.two_bytes, is_new), four_bytes);
    const unsigned code = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(code_low))) |
                          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(code_high))) << 4;
    const __m128i packed =
        _mm_shuffle_epi8(chunk, _mm_load_si128(reinterpret_cast<const __m128i*>(packing.shuffle[code])));
    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    const run_bytes& run =
        runs_before.by_length[run_so_far + static_cast<std::uint32_t>(__builtin_ctz(~repeats))];
    output.waiting = {packed, run_word(run), run.length, run.length + std::uint32_t{packing.length[code]}};
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(~(repeats << 28)));
    return out;
}

// Sixteen pixels of blue, green, red bytes that all repeat one pixel, as
// three 16-byte loads see them.
struct run_pattern {
    __m128i part[3];
};

template <int from>
__m128i repeated_bgr(__m128i key_in_every_word) noexcept
{
    // Byte j of the pixels is blue, green or red by j % 3: key bytes 2, 1, 0.
    constexpr auto byte = [](int j) { return static_cast<char>(2 - (from + j) % 3); };
    return _mm_shuffle_epi8(key_in_every_word,
                            _mm_setr_epi8(byte(0), byte(1), byte(2), byte(3), byte(4), byte(5), byte(6),
                                          byte(7), byte(8), byte(9), byte(10), byte(11), byte(12), byte(13),
                                          byte(14), byte(15)));
}

// How many of the sixteen pixels at `bgr` repeat the pattern's pixel
// before the first that does not.
QOIFY_STEP std::uint32_t repeating_pixels(const std::uint8_t* bgr, const run_pattern& pattern) noexcept
{
    std::uint64_t same = std::uint64_t{1} << 48; // stops the count
    for (int part = 0; part < 3; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16 * part));
        same |= std::uint64_t{static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern.part[part])))}
                << (16 * part);
    }
    return static_cast<std::uint32_t>(__builtin_ctzll(~same)) / 3;
}

// The group contract (groups/group_loop.hpp) for four lanes. The index is
// the keyed state's own table.
struct sse41_groups {
    static constexpr int lanes = 4;
    static constexpr unsigned all_repeat = 0xF;
    static constexpr std::uint32_t probe_pixels = 16;
    // A probe at the first all-repeat group, as on AVX2.
    static constexpr unsigned probe_after = 1;

    // The constants, copied beside the index (groups/word_constants.hpp).
    lane_constants words = group_constants;

    explicit sse41_groups(const std::uint8_t* /* piece end: every load stays within its group */) noexcept {}

    struct index {
        keyed_state& state;
        waiting_output<packed_group> output;
        explicit index(keyed_state& keyed) noexcept : state(keyed) {}
        void save(keyed_state&) const noexcept {}
    };

    struct group {
        __m128i colours, positions, previous;
        unsigned repeats;
    };

    // The colours before a group: only the last lane's, the pixel before the
    // group, is read.
    [[nodiscard]] __m128i start(std::uint32_t previous) const noexcept
    {
        return _mm_set1_epi32(static_cast<int>(colour_of(previous)));
    }

    [[nodiscard]] group load(const std::uint8_t* bgr, __m128i before) const noexcept
    {
        group g;
        g.colours = load_colours(from_memory(words), bgr, g.positions);
        g.previous = _mm_alignr_epi8(g.colours, before, 12);
        g.repeats =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(g.colours, g.previous))));
        return g;
    }

    [[nodiscard]] __m128i after(const group& g) const noexcept { return g.colours; }

    std::uint8_t* encode(index& table, const group& g, std::uint32_t& run, std::uint32_t& previous,
                         std::uint8_t* out) const noexcept
    {
        return encode_group(from_memory(words), table.state, table.output, run, previous, g.colours,
                            g.positions, g.previous, g.repeats, out);
    }

    // The group still waiting, written.
    std::uint8_t* flush(index& table, std::uint8_t* out) const noexcept { return table.output.flush(out); }

    [[nodiscard]] run_pattern pattern_of(std::uint32_t key) const noexcept
    {
        const __m128i every_word = _mm_set1_epi32(static_cast<int>(key));
        return {{repeated_bgr<0>(every_word), repeated_bgr<16>(every_word), repeated_bgr<32>(every_word)}};
    }

    [[nodiscard]] std::uint32_t repeating(const std::uint8_t* bgr, const run_pattern& pattern) const noexcept
    {
        return repeating_pixels(bgr, pattern);
    }
};

} // namespace

std::size_t encode_sse41(encoder_state& state, int channels, const std::uint8_t* pixels,
                         std::size_t pixel_count, std::uint8_t* out)
{
    if (channels == 4) {
        return encode_pixels_plainly(state, channels, pixels, pixel_count, out);
    }
    return encode_in_groups<sse41_groups>(state, pixels, pixel_count, out);
}

} // namespace qoify::encoder
