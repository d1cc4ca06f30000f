// The NEON implementation (every 64-bit ARM processor): the group loop
// (groups/group_loop.hpp) over groups of sixteen lanes, the groups of the
// AVX2 and AVX-512 implementations in NEON's own form. A group is loaded as
// byte planes (red, green, blue and the index position, lane i in byte i of
// a register), in which the repeats, the runs and every chunk are worked out
// sixteen lanes an instruction; the index is queried and updated lane by
// lane in order (NEON has no conflict detection or blend by a sign bit for a
// search over the group, and the lane-by-lane pass takes fewer instructions
// than one); four table lookups (tbl) pack the chunks a quarter group each.
// Four-channel pixels, which the program never makes, go through the plain
// loop.
#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/groups/group_loop.hpp"
#include "qoi/encoder/groups/packing_table.hpp"
#include "qoi/encoder/implementation.hpp"
#include "qoi/encoder/plain_loop.hpp"
#include "qoi/encoder/step.hpp"

#include <arm_neon.h>

#include <cstdint>

namespace qoify::encoder {

namespace {

constexpr int lanes = 16;

// A group's pixels as byte planes: lane i in byte i of each.
struct group_planes {
    uint8x16_t red, green, blue, position;
};

// The byte planes every group uses, made once: kept in registers, where
// the compiler would otherwise build each again in every group.
struct plane_constants {
    uint8x16_t lane_bits;     // bit i % 8 in byte i
    uint8x16_t lane_numbers;  // i + 1 in byte i
    uint8x16_t run_byte_base; // op_run + i in byte i
    uint8x16_t code_weights_low, code_weights_high;
    uint8x16_t all_ones;

    plane_constants() noexcept
    {
        alignas(16) std::uint8_t bits[16], numbers[16], bases[16], low[16], high[16];
        for (int i = 0; i < lanes; ++i) {
            bits[i] = static_cast<std::uint8_t>(1u << (i % 8));
            numbers[i] = static_cast<std::uint8_t>(i + 1);
            bases[i] = static_cast<std::uint8_t>(op_run + static_cast<unsigned>(i));
            low[i] = static_cast<std::uint8_t>(1u << (i % 4));
            high[i] = static_cast<std::uint8_t>(16u << (i % 4));
        }
        lane_bits = vld1q_u8(bits);
        lane_numbers = vld1q_u8(numbers);
        run_byte_base = vld1q_u8(bases);
        code_weights_low = vld1q_u8(low);
        code_weights_high = vld1q_u8(high);
        all_ones = vdupq_n_u8(0xFF);
        // Unknown values from here on, so they stay in their registers.
        __asm__(""
                : "+w"(lane_bits), "+w"(lane_numbers), "+w"(run_byte_base), "+w"(code_weights_low),
                  "+w"(code_weights_high), "+w"(all_ones));
    }
};

// Sixteen pixels of blue, green, red bytes; exactly their 48 bytes are read.
QOIFY_STEP group_planes load_planes(const std::uint8_t* bgr) noexcept
{
    const uint8x16x3_t bytes = vld3q_u8(bgr);
    group_planes planes{bytes.val[2], bytes.val[1], bytes.val[0], {}};
    // r x 3 + g x 5 + b x 7 and the alpha's term, modulo 256, then 64.
    uint8x16_t sum = vmulq_u8(planes.red, vdupq_n_u8(3));
    sum = vmlaq_u8(sum, planes.green, vdupq_n_u8(5));
    sum = vmlaq_u8(sum, planes.blue, vdupq_n_u8(7));
    planes.position = vandq_u8(vaddq_u8(sum, vdupq_n_u8(opaque_hash_term)), vdupq_n_u8(63));
    return planes;
}

// Each plane one lane on: lane 0 takes the last lane of `before`.
group_planes lanes_before(const group_planes& planes, const group_planes& before) noexcept
{
    return {vextq_u8(before.red, planes.red, 15), vextq_u8(before.green, planes.green, 15),
            vextq_u8(before.blue, planes.blue, 15), vextq_u8(before.position, planes.position, 15)};
}

// Every lane set to one pixel (its key).
group_planes planes_of(std::uint32_t key) noexcept
{
    return {vdupq_n_u8(static_cast<std::uint8_t>(key)), vdupq_n_u8(static_cast<std::uint8_t>(key >> 8)),
            vdupq_n_u8(static_cast<std::uint8_t>(key >> 16)),
            vdupq_n_u8(static_cast<std::uint8_t>(key >> 24))};
}

// All ones in the lanes equal to the lane before.
uint8x16_t repeat_lanes(const group_planes& planes, const group_planes& previous) noexcept
{
    return vandq_u8(vandq_u8(vceqq_u8(planes.red, previous.red), vceqq_u8(planes.green, previous.green)),
                    vceqq_u8(planes.blue, previous.blue));
}

// Bit i for lane i of a plane of all ones or zeros.
unsigned lane_mask(uint8x16_t plane, const plane_constants& k) noexcept
{
    const uint8x16_t bits = vandq_u8(plane, k.lane_bits);
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
}

// The index query and update, lane by lane in order: what the index holds at
// each lane's position, then the index takes the lane's key, so the last
// lane at a position wins and a later lane sees an earlier one's key. A
// repeating lane stores what its position already holds. Returns all ones
// in the lanes that hit; sets `last` to the last lane's key.
QOIFY_STEP uint8x16_t index_hits(keyed_state& state, const group_planes& planes, std::uint32_t& last) noexcept
{
    const uint8x16_t red_green[2] = {vzip1q_u8(planes.red, planes.green),
                                     vzip2q_u8(planes.red, planes.green)};
    const uint8x16_t blue_position[2] = {vzip1q_u8(planes.blue, planes.position),
                                         vzip2q_u8(planes.blue, planes.position)};
    uint32x4_t keys[4];
    for (int half = 0; half < 2; ++half) {
        const uint16x8_t rg = vreinterpretq_u16_u8(red_green[half]);
        const uint16x8_t bp = vreinterpretq_u16_u8(blue_position[half]);
        keys[2 * half] = vreinterpretq_u32_u16(vzip1q_u16(rg, bp));
        keys[2 * half + 1] = vreinterpretq_u32_u16(vzip2q_u16(rg, bp));
    }
    uint32x4_t held[4] = {};
    for (int quarter = 0; quarter < 4; ++quarter) {
        const std::uint64_t pairs[2] = {vgetq_lane_u64(vreinterpretq_u64_u32(keys[quarter]), 0),
                                        vgetq_lane_u64(vreinterpretq_u64_u32(keys[quarter]), 1)};
        for (int lane = 0; lane < 4; ++lane) {
            const auto key = static_cast<std::uint32_t>(pairs[lane / 2] >> (32 * (lane % 2)));
            std::uint32_t& entry = state.keys[key >> 24];
            switch (lane) { // the lane of a vector insert must be a constant
            case 0: held[quarter] = vsetq_lane_u32(entry, held[quarter], 0); break;
            case 1: held[quarter] = vsetq_lane_u32(entry, held[quarter], 1); break;
            case 2: held[quarter] = vsetq_lane_u32(entry, held[quarter], 2); break;
            default: held[quarter] = vsetq_lane_u32(entry, held[quarter], 3); break;
            }
            entry = key;
        }
    }
    last = vgetq_lane_u32(keys[3], 3);
    const uint16x8_t first = vuzp1q_u16(vreinterpretq_u16_u32(vceqq_u32(held[0], keys[0])),
                                        vreinterpretq_u16_u32(vceqq_u32(held[1], keys[1])));
    const uint16x8_t second = vuzp1q_u16(vreinterpretq_u16_u32(vceqq_u32(held[2], keys[2])),
                                         vreinterpretq_u16_u32(vceqq_u32(held[3], keys[3])));
    return vuzp1q_u8(vreinterpretq_u8_u16(first), vreinterpretq_u8_u16(second));
}

// Each lane's chunk as four byte planes (byte k of the chunk in plane k),
// and which lanes' chunks take one, two or four bytes.
struct group_chunks {
    uint8x16x4_t bytes;
    uint8x16_t one_byte, two_bytes, four_bytes;
};

QOIFY_STEP group_chunks choose_chunks(const group_planes& planes, const group_planes& previous,
                                      uint8x16_t hits) noexcept
{
    const uint8x16_t dr = vsubq_u8(planes.red, previous.red);
    const uint8x16_t dg = vsubq_u8(planes.green, previous.green);
    const uint8x16_t db = vsubq_u8(planes.blue, previous.blue);
    // DIFF: each difference plus 2 in 0..3.
    const uint8x16_t dr2 = vaddq_u8(dr, vdupq_n_u8(2));
    const uint8x16_t dg2 = vaddq_u8(dg, vdupq_n_u8(2));
    const uint8x16_t db2 = vaddq_u8(db, vdupq_n_u8(2));
    const uint8x16_t is_diff = vandq_u8(vandq_u8(vcleq_u8(dr2, vdupq_n_u8(3)), vcleq_u8(dg2, vdupq_n_u8(3))),
                                        vcleq_u8(db2, vdupq_n_u8(3)));
    const uint8x16_t diff_byte = vorrq_u8(vsliq_n_u8(vsliq_n_u8(db2, dg2, 2), dr2, 4), vdupq_n_u8(op_diff));
    // LUMA: green's difference plus 32 in 0..63, red's and blue's less
    // green's plus 8 in 0..15.
    const uint8x16_t dg32 = vaddq_u8(dg, vdupq_n_u8(32));
    const uint8x16_t dr_dg8 = vaddq_u8(vsubq_u8(dr, dg), vdupq_n_u8(8));
    const uint8x16_t db_dg8 = vaddq_u8(vsubq_u8(db, dg), vdupq_n_u8(8));
    const uint8x16_t is_luma =
        vandq_u8(vandq_u8(vcleq_u8(dg32, vdupq_n_u8(63)), vcleq_u8(dr_dg8, vdupq_n_u8(15))),
                 vcleq_u8(db_dg8, vdupq_n_u8(15)));
    const uint8x16_t luma_first = vorrq_u8(dg32, vdupq_n_u8(op_luma));
    const uint8x16_t luma_second = vsliq_n_u8(db_dg8, dr_dg8, 4);
    // Every DIFF is also a LUMA: the narrower wins, and a hit over both.
    const uint8x16_t one_byte = vorrq_u8(hits, is_diff);
    group_chunks chunks{};
    chunks.bytes.val[0] =
        vbslq_u8(hits, planes.position, // op_index is 0
                 vbslq_u8(is_diff, diff_byte, vbslq_u8(is_luma, luma_first, vdupq_n_u8(op_rgb))));
    chunks.bytes.val[1] = vbslq_u8(is_luma, luma_second, planes.red);
    chunks.bytes.val[2] = planes.green;
    chunks.bytes.val[3] = planes.blue;
    chunks.one_byte = one_byte;
    chunks.two_bytes = vbicq_u8(is_luma, one_byte);
    chunks.four_bytes = vmvnq_u8(vorrq_u8(one_byte, is_luma));
    return chunks;
}

// Where runs end inside a group, and their bytes: a repeating lane before a
// new one, after the group's first new lane, takes the byte of the run that
// goes back from it to the last new lane below it (a running maximum of the
// new lanes' numbers, four steps for sixteen lanes).
struct group_runs {
    uint8x16_t ends, bytes;
};

QOIFY_STEP group_runs runs_in(uint8x16_t repeats, const plane_constants& k) noexcept
{
    const uint8x16_t none = vdupq_n_u8(0);
    uint8x16_t last_new = vbicq_u8(k.lane_numbers, repeats); // lane number + 1 where new, else 0
    last_new = vmaxq_u8(last_new, vextq_u8(none, last_new, 15));
    last_new = vmaxq_u8(last_new, vextq_u8(none, last_new, 14));
    last_new = vmaxq_u8(last_new, vextq_u8(none, last_new, 12));
    last_new = vmaxq_u8(last_new, vextq_u8(none, last_new, 8));
    // The lane after the group goes on with the run at its end.
    const uint8x16_t next_repeats = vextq_u8(repeats, k.all_ones, 1);
    const uint8x16_t ends = vandq_u8(vbicq_u8(repeats, next_repeats), vtstq_u8(last_new, last_new));
    // A run from the lane after the last new one to lane i is i + 1 - last_new long.
    return {ends, vsubq_u8(k.run_byte_base, last_new)};
}

// Four lanes' chunks packed from the four chunk-byte planes, lane l's byte
// k at 16k + l; lanes 4q to 4q + 3 add 4q to each place (store_quarter()).
constexpr packing_table packing([](unsigned lane, unsigned byte) { return 16 * byte + lane; });

template <int quarter>
std::uint8_t* store_quarter(const uint8x16x4_t& bytes, unsigned index, std::uint8_t* out) noexcept
{
    uint8x16_t lookup = vld1q_u8(packing.shuffle[index]);
    if constexpr (quarter > 0) {
        lookup = vaddq_u8(lookup, vdupq_n_u8(4 * quarter));
    }
    vst1q_u8(out, vqtbl4q_u8(bytes, lookup));
    return out + packing.length[index];
}

// A group with at least one new lane: the run before its first new lane,
// then every lane's chunk (a repeating lane's is the byte of a run it ends,
// or nothing), packed by quarter groups. `run_so_far` and `last` become the
// run open at its end and its last key.
std::uint8_t* encode_group(keyed_state& state, std::uint32_t& run_so_far, std::uint32_t& last,
                           const group_planes& planes, const group_planes& previous, uint8x16_t repeat_plane,
                           unsigned repeats, const plane_constants& k, std::uint8_t* out) noexcept
{
    const uint8x16_t hits = index_hits(state, planes, last);
    group_chunks chunks = choose_chunks(planes, previous, hits);
    const group_runs runs = runs_in(repeat_plane, k);
    chunks.bytes.val[0] = vbslq_u8(repeat_plane, runs.bytes, chunks.bytes.val[0]);
    // Each lane's length code: 0 for none, 1, 2 and 3 for one, two and four bytes.
    const uint8x16_t four_bytes = vbicq_u8(chunks.four_bytes, repeat_plane);
    const uint8x16_t code_low =
        vorrq_u8(vorrq_u8(vbicq_u8(chunks.one_byte, repeat_plane), runs.ends), four_bytes);
    const uint8x16_t code_high = vorrq_u8(vbicq_u8(chunks.two_bytes, repeat_plane), four_bytes);
    const uint8x16_t codes =
        vorrq_u8(vandq_u8(code_low, k.code_weights_low), vandq_u8(code_high, k.code_weights_high));
    const uint8x16_t pairs = vpaddq_u8(codes, codes);
    const std::uint32_t quarters = vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pairs, pairs)), 0);
    // The run before the first new lane: carried in (below 62), plus the
    // lanes before it.
    out = write_run_before(run_so_far + static_cast<std::uint32_t>(__builtin_ctz(~repeats)), out);
    out = store_quarter<0>(chunks.bytes, quarters & 0xFF, out);
    out = store_quarter<1>(chunks.bytes, (quarters >> 8) & 0xFF, out);
    out = store_quarter<2>(chunks.bytes, (quarters >> 16) & 0xFF, out);
    out = store_quarter<3>(chunks.bytes, quarters >> 24, out);
    run_so_far = static_cast<std::uint32_t>(__builtin_clz(~(repeats << 16)));
    return out;
}

// Sixteen pixels of blue, green, red bytes that all repeat one pixel, as
// three 16-byte loads see them.
struct run_pattern {
    uint8x16_t part[3];
};

namespace neon {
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
} // namespace neon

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
        return lanes; // the common case inside a run: no count needed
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

// The group contract (groups/group_loop.hpp) for sixteen lanes in byte
// planes. The index is the keyed state's own table; the planes' constants
// are made once a call and kept in registers.
struct neon_groups {
    static constexpr int lanes = 16;
    static constexpr unsigned all_repeat = 0xFFFF;
    static constexpr std::uint32_t probe_pixels = lanes;
    // A probe at the first all-repeat group, as on AVX2.
    static constexpr unsigned probe_after = 1;

    explicit neon_groups(const std::uint8_t* /* piece end: every load stays within its group */) noexcept {}
    const plane_constants k;

    struct index {
        keyed_state& state;
        explicit index(keyed_state& keyed) noexcept : state(keyed) {}
        void save(keyed_state&) const noexcept {}
    };

    struct group {
        group_planes planes, previous;
        uint8x16_t repeat_plane;
        unsigned repeats;
    };

    // The planes before a group: only their last lane is used.
    [[nodiscard]] group_planes start(std::uint32_t previous) const noexcept { return planes_of(previous); }

    [[nodiscard]] group load(const std::uint8_t* bgr, const group_planes& before) const noexcept
    {
        group g;
        g.planes = load_planes(bgr);
        g.previous = lanes_before(g.planes, before);
        g.repeat_plane = repeat_lanes(g.planes, g.previous);
        g.repeats = lane_mask(g.repeat_plane, k);
        return g;
    }

    [[nodiscard]] group_planes after(const group& g) const noexcept { return g.planes; }

    std::uint8_t* encode(index& table, const group& g, std::uint32_t& run, std::uint32_t& previous,
                         std::uint8_t* out) const noexcept
    {
        return encode_group(table.state, run, previous, g.planes, g.previous, g.repeat_plane, g.repeats, k,
                            out);
    }

    [[nodiscard]] run_pattern pattern_of(std::uint32_t key) const noexcept { return neon::pattern_of(key); }

    [[nodiscard]] std::uint32_t repeating(const std::uint8_t* bgr, const run_pattern& pattern) const noexcept
    {
        return repeating_pixels(bgr, pattern);
    }
};

} // namespace

std::size_t encode_neon(encoder_state& state, int channels, const std::uint8_t* pixels,
                        std::size_t pixel_count, std::uint8_t* out)
{
    if (channels == 4) {
        return encode_pixels_plainly(state, channels, pixels, pixel_count, out);
    }
    return encode_in_groups<neon_groups>(state, pixels, pixel_count, out);
}

} // namespace qoify::encoder
