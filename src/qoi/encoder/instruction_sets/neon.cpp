// The NEON implementation (every 64-bit ARM processor). Three-channel pixels
// go through groups of eight lanes, as on AVX2 (avx2.cpp), in NEON's own
// form: a group is loaded as byte planes (red, green, blue and the index
// position, lane i in byte i), in which the repeats and every chunk are
// worked out eight lanes an instruction; the index is queried and updated
// lane by lane in order (NEON has no blend by a sign bit for the search over
// the group, and the lane-by-lane pass takes fewer instructions than the
// search here); two table lookups (tbl) pack the chunks. The only branches
// on the content: a group whose lanes all repeat (the run goes on, sixteen
// pixels at a time after it) and the image's leading run of the starting
// pixel (taken the plain way). Four-channel pixels, which the program never
// makes, go through the stretch pipeline of generic/.
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/generic/encode_modes.hpp"
#include "qoi/encoder/generic/step.hpp"
#include "qoi/encoder/groups/keyed_state.hpp"
#include "qoi/encoder/groups/runs_in_group.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/instruction_sets/neon_lanes.hpp"

#include <arm_neon.h>

#include <cstdint>

namespace qoify::encoder {

namespace {

// A group's pixels as byte planes: lane i in byte i of each.
struct group_planes {
    uint8x8_t red, green, blue, position;
};

// Bit i in byte i.
uint8x8_t lane_bits() noexcept
{
    return vcreate_u8(0x8040201008040201ull);
}

// Eight pixels of blue, green, red bytes; exactly their 24 bytes are read.
QOIFY_STEP group_planes load_planes(const std::uint8_t* bgr) noexcept
{
    const uint8x8x3_t bytes = vld3_u8(bgr);
    group_planes planes{bytes.val[2], bytes.val[1], bytes.val[0], {}};
    // r x 3 + g x 5 + b x 7 and the alpha's term, modulo 256, then 64.
    uint8x8_t sum = vmul_u8(planes.red, vdup_n_u8(3));
    sum = vmla_u8(sum, planes.green, vdup_n_u8(5));
    sum = vmla_u8(sum, planes.blue, vdup_n_u8(7));
    planes.position = vand_u8(vadd_u8(sum, vdup_n_u8(opaque_hash_term)), vdup_n_u8(63));
    return planes;
}

// Each plane one lane on: lane 0 takes the last lane of `before`.
group_planes lanes_before(const group_planes& planes, const group_planes& before) noexcept
{
    return {vext_u8(before.red, planes.red, 7), vext_u8(before.green, planes.green, 7),
            vext_u8(before.blue, planes.blue, 7), vext_u8(before.position, planes.position, 7)};
}

// Every lane set to one pixel (its key).
group_planes planes_of(std::uint32_t key) noexcept
{
    return {vdup_n_u8(static_cast<std::uint8_t>(key)), vdup_n_u8(static_cast<std::uint8_t>(key >> 8)),
            vdup_n_u8(static_cast<std::uint8_t>(key >> 16)), vdup_n_u8(static_cast<std::uint8_t>(key >> 24))};
}

// All ones in the lanes equal to the lane before.
uint8x8_t repeat_lanes(const group_planes& planes, const group_planes& previous) noexcept
{
    return vand_u8(vand_u8(vceq_u8(planes.red, previous.red), vceq_u8(planes.green, previous.green)),
                   vceq_u8(planes.blue, previous.blue));
}

// The group's keys, lanes 0 to 3 and 4 to 7.
struct group_keys {
    uint32x4_t low, high;
};

group_keys keys_of(const group_planes& planes) noexcept
{
    const uint8x16_t red_green =
        vcombine_u8(vzip1_u8(planes.red, planes.green), vzip2_u8(planes.red, planes.green));
    const uint8x16_t blue_position =
        vcombine_u8(vzip1_u8(planes.blue, planes.position), vzip2_u8(planes.blue, planes.position));
    return {vreinterpretq_u32_u16(
                vzip1q_u16(vreinterpretq_u16_u8(red_green), vreinterpretq_u16_u8(blue_position))),
            vreinterpretq_u32_u16(
                vzip2q_u16(vreinterpretq_u16_u8(red_green), vreinterpretq_u16_u8(blue_position)))};
}

// The index query and update, lane by lane in order: whether the index
// holds each lane's key (bit i for lane i), then the index takes it, so the
// last lane at a position wins and a later lane sees an earlier one's key.
// A repeating lane stores what its position already holds. Sets `last` to
// the last lane's key.
QOIFY_STEP unsigned index_hits(keyed_state& state, const group_keys& keys, std::uint32_t& last) noexcept
{
    const std::uint64_t pairs[4] = {vgetq_lane_u64(vreinterpretq_u64_u32(keys.low), 0),
                                    vgetq_lane_u64(vreinterpretq_u64_u32(keys.low), 1),
                                    vgetq_lane_u64(vreinterpretq_u64_u32(keys.high), 0),
                                    vgetq_lane_u64(vreinterpretq_u64_u32(keys.high), 1)};
    unsigned hits = 0;
    for (unsigned lane = 0; lane < lanes; ++lane) {
        const auto key = static_cast<std::uint32_t>(pairs[lane / 2] >> (32 * (lane % 2)));
        std::uint32_t& held = state.keys[key >> 24];
        hits |= static_cast<unsigned>(held == key) << lane;
        held = key;
    }
    last = static_cast<std::uint32_t>(pairs[3] >> 32);
    return hits;
}

// Each lane's chunk as four byte planes (byte k of the chunk in plane k),
// and which lanes' chunks take one, two or four bytes.
struct group_chunks {
    uint8x8_t byte[4];
    uint8x8_t one_byte, two_bytes, four_bytes;
};

QOIFY_STEP group_chunks choose_chunks(const group_planes& planes, const group_planes& previous,
                                      uint8x8_t hits) noexcept
{
    const uint8x8_t dr = vsub_u8(planes.red, previous.red);
    const uint8x8_t dg = vsub_u8(planes.green, previous.green);
    const uint8x8_t db = vsub_u8(planes.blue, previous.blue);
    // DIFF: each difference plus 2 in 0..3.
    const uint8x8_t dr2 = vadd_u8(dr, vdup_n_u8(2));
    const uint8x8_t dg2 = vadd_u8(dg, vdup_n_u8(2));
    const uint8x8_t db2 = vadd_u8(db, vdup_n_u8(2));
    const uint8x8_t is_diff =
        vand_u8(vand_u8(vcle_u8(dr2, vdup_n_u8(3)), vcle_u8(dg2, vdup_n_u8(3))), vcle_u8(db2, vdup_n_u8(3)));
    const uint8x8_t diff_byte = vorr_u8(vsli_n_u8(vsli_n_u8(db2, dg2, 2), dr2, 4), vdup_n_u8(op_diff));
    // LUMA: green's difference plus 32 in 0..63, red's and blue's less
    // green's plus 8 in 0..15.
    const uint8x8_t dg32 = vadd_u8(dg, vdup_n_u8(32));
    const uint8x8_t dr_dg8 = vadd_u8(vsub_u8(dr, dg), vdup_n_u8(8));
    const uint8x8_t db_dg8 = vadd_u8(vsub_u8(db, dg), vdup_n_u8(8));
    const uint8x8_t is_luma = vand_u8(vand_u8(vcle_u8(dg32, vdup_n_u8(63)), vcle_u8(dr_dg8, vdup_n_u8(15))),
                                      vcle_u8(db_dg8, vdup_n_u8(15)));
    const uint8x8_t luma_first = vorr_u8(dg32, vdup_n_u8(op_luma));
    const uint8x8_t luma_second = vsli_n_u8(db_dg8, dr_dg8, 4);
    // Every DIFF is also a LUMA: the narrower wins, and a hit over both.
    const uint8x8_t one_byte = vorr_u8(hits, is_diff);
    group_chunks chunks{};
    chunks.byte[0] = vbsl_u8(hits, planes.position, // op_index is 0
                             vbsl_u8(is_diff, diff_byte, vbsl_u8(is_luma, luma_first, vdup_n_u8(op_rgb))));
    chunks.byte[1] = vbsl_u8(is_luma, luma_second, planes.red);
    chunks.byte[2] = planes.green;
    chunks.byte[3] = planes.blue;
    chunks.one_byte = one_byte;
    chunks.two_bytes = vbic_u8(is_luma, one_byte);
    chunks.four_bytes = vmvn_u8(vorr_u8(one_byte, is_luma));
    return chunks;
}

// For four lanes' chunks, each of 0, 1, 2 or 4 bytes by a code of two bits
// (the low bits of the four codes in the index's low nibble, their high
// bits in the high nibble), held as byte planes (byte k of lane l at 8k + l
// of two registers): the table lookup that packs them in order, for lanes 0
// to 3 (lanes 4 to 7 add 4 to each index), and their total length.
struct planar_packing_table {
    alignas(16) std::uint8_t lookup[256][16];
    std::uint8_t length[256];
    constexpr planar_packing_table() : lookup{}, length{}
    {
        constexpr std::uint8_t code_length[4] = {0, 1, 2, 4};
        for (unsigned index = 0; index < 256; ++index) {
            unsigned packed = 0;
            for (unsigned lane = 0; lane < 4; ++lane) {
                const unsigned code = ((index >> lane) & 1) | ((index >> (lane + 3)) & 2);
                for (unsigned byte = 0; byte < code_length[code]; ++byte) {
                    lookup[index][packed++] = static_cast<std::uint8_t>(8 * byte + lane);
                }
            }
            length[index] = static_cast<std::uint8_t>(packed);
            while (packed < 16) {
                lookup[index][packed++] = 0xFF; // past the registers: a zero byte
            }
        }
    }
};
constexpr planar_packing_table packing{};

// A group with at least one new lane: the run before its first new lane,
// then every lane's chunk (a repeating lane's is the byte of a run it ends,
// or nothing), packed by half groups. `run_so_far` and `last` become the
// run open at its end and its last key.
std::uint8_t* encode_group(keyed_state& state, std::uint32_t& run_so_far, std::uint32_t& last,
                           const group_planes& planes, const group_planes& previous, unsigned repeats,
                           std::uint8_t* out) noexcept
{
    const unsigned hit_bits = index_hits(state, keys_of(planes), last);
    const uint8x8_t hits = vtst_u8(vdup_n_u8(static_cast<std::uint8_t>(hit_bits)), lane_bits());
    const group_chunks chunks = choose_chunks(planes, previous, hits);

    const lane_runs& runs = runs_in_group.by_mask[repeats];
    const uint8x8_t run_byte = vld1_u8(runs.run_byte);
    const uint8x8_t is_new = vreinterpret_u8_s8(vld1_s8(runs.is_new));
    const uint8x8_t ends_run = vtst_u8(run_byte, run_byte);
    // Each lane's length code: 0 for none, 1, 2 and 3 for one, two and four bytes.
    const uint8x8_t four_bytes = vand_u8(chunks.four_bytes, is_new);
    const uint8x8_t code_low = vorr_u8(vorr_u8(vand_u8(chunks.one_byte, is_new), ends_run), four_bytes);
    const uint8x8_t code_high = vorr_u8(vand_u8(chunks.two_bytes, is_new), four_bytes);
    const uint8x8_t weights_low = vcreate_u8(0x0804020108040201ull);
    const uint8x8_t weights_high = vcreate_u8(0x8040201080402010ull);
    const uint8x8_t codes = vorr_u8(vand_u8(code_low, weights_low), vand_u8(code_high, weights_high));
    const uint8x8_t pairs = vpadd_u8(codes, codes);
    const uint8x8_t halves = vpadd_u8(pairs, pairs);
    const unsigned first_half = vget_lane_u8(halves, 0);
    const unsigned second_half = vget_lane_u8(halves, 1);

    const uint8x16x2_t bytes = {{vcombine_u8(vbsl_u8(is_new, chunks.byte[0], run_byte), chunks.byte[1]),
                                 vcombine_u8(chunks.byte[2], chunks.byte[3])}};
    const uint8x16_t first = vqtbl2q_u8(bytes, vld1q_u8(packing.lookup[first_half]));
    const uint8x16_t second =
        vqtbl2q_u8(bytes, vqaddq_u8(vld1q_u8(packing.lookup[second_half]), vdupq_n_u8(4)));
    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    out = write_run_before(run_so_far + static_cast<std::uint32_t>(__builtin_ctz(~repeats)), out);
    vst1q_u8(out, first);
    out += packing.length[first_half];
    vst1q_u8(out, second);
    out += packing.length[second_half];
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(~(repeats << 24)));
    return out;
}

// Sixteen pixels of blue, green, red bytes that all repeat one pixel, as
// three 16-byte loads see them.
struct run_pattern {
    uint8x16_t part[3];
};

run_pattern pattern_of(std::uint32_t key) noexcept
{
    // Byte j of the pixels is blue, green or red by j % 3: key bytes 2, 1, 0.
    const uint8x16_t every_word = vreinterpretq_u8_u32(vdupq_n_u32(key));
    run_pattern pattern{};
    for (int part = 0; part < 3; ++part) {
        alignas(16) std::uint8_t source[16];
        for (int j = 0; j < 16; ++j) {
            source[j] = static_cast<std::uint8_t>(2 - (16 * part + j) % 3);
        }
        pattern.part[part] = vqtbl1q_u8(every_word, vld1q_u8(source));
    }
    return pattern;
}

// A nibble a byte: 0xF where the byte's compare held.
std::uint64_t nibbles(uint8x16_t same) noexcept
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(same), 4)), 0);
}

// How many of the sixteen pixels at `bgr` repeat the pattern's pixel
// before the first that does not.
QOIFY_STEP std::uint32_t repeating_pixels(const std::uint8_t* bgr, const run_pattern& pattern) noexcept
{
    const uint8x16_t first = vceqq_u8(vld1q_u8(bgr), pattern.part[0]);
    const uint8x16_t second = vceqq_u8(vld1q_u8(bgr + 16), pattern.part[1]);
    const uint8x16_t third = vceqq_u8(vld1q_u8(bgr + 32), pattern.part[2]);
    if (vminvq_u8(vandq_u8(vandq_u8(first, second), third)) == 0xFF) {
        return 2 * lanes; // the common case inside a run: no count needed
    }
    std::uint32_t same_bytes = 0;
    for (const uint8x16_t part : {first, second, third}) {
        const std::uint64_t held = nibbles(part);
        if (held != ~std::uint64_t{0}) {
            same_bytes += static_cast<std::uint32_t>(__builtin_ctzll(~held)) / 4;
            break;
        }
        same_bytes += 16;
    }
    return same_bytes / 3;
}

std::size_t encode_three_channels(encoder_state& saved, const std::uint8_t* pixels, std::size_t pixel_count,
                                  std::uint8_t* out) noexcept
{
    keyed_state state(saved);
    // The run and the last pixel as locals, held in registers: stores through
    // `out` could change the state's copies as far as the compiler knows.
    std::uint32_t run = state.run;
    std::uint32_t previous = state.previous;
    std::uint8_t* const start = out;
    // The planes before the group: only their last lane is used.
    group_planes before = planes_of(previous);
    std::size_t done = 0;
    while (done + lanes <= pixel_count) {
        const std::uint8_t* group = pixels + done * 3;
        const group_planes planes = load_planes(group);
        const group_planes previous_lanes = lanes_before(planes, before);
        const unsigned repeats = vaddv_u8(vand_u8(repeat_lanes(planes, previous_lanes), lane_bits()));
        done += lanes;
        if (repeats == 0xFF) {
            // Inside a run: sixteen pixels at a time by their bytes alone,
            // then the repeats before the first pixel that differs.
            run = extend_run(run, lanes, out);
            const run_pattern pattern = pattern_of(previous);
            while (done + 2 * lanes <= pixel_count) {
                const std::uint32_t repeating = repeating_pixels(pixels + done * 3, pattern);
                if (repeating == 2 * lanes) {
                    // A step of the constant, not of the count: the next
                    // load then waits on no compare, only on the branch.
                    run = extend_run(run, 2 * lanes, out);
                    done += 2 * lanes;
                    continue;
                }
                run = extend_run(run, repeating, out);
                done += repeating;
                break;
            }
            before = planes_of(previous);
        } else if (in_leading_run(previous, state.keys[opaque_hash_term])) {
            state.run = run;
            state.previous = previous;
            out = encode_plainly(state, group, lanes, out);
            run = state.run;
            previous = state.previous;
            before = planes;
        } else {
            out = encode_group(state, run, previous, planes, previous_lanes, repeats, out);
            before = planes;
        }
    }
    state.run = run;
    state.previous = previous;
    out = encode_plainly(state, pixels + done * 3, pixel_count - done, out);
    state.save(saved);
    return static_cast<std::size_t>(out - start);
}

} // namespace

std::size_t encode_neon(encoder_state& state, int channels, const std::uint8_t* pixels,
                        std::size_t pixel_count, std::uint8_t* out)
{
    if (channels == 4) {
        return encode_pixels<neon_lanes, 4>(state, pixels, pixel_count, out);
    }
    return encode_three_channels(state, pixels, pixel_count, out);
}

} // namespace qoify::encoder
