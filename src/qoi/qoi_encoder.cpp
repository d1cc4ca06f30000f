#include "qoi/qoi_encoder.hpp"

#include "shared/failure.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

// SSE2 is part of every x86-64 processor; QOIFY_NO_SIMD keeps to portable
// C++ (the tests run both).
#if defined(__SSE2__) && !defined(QOIFY_NO_SIMD)
#define QOIFY_SSE2 1
#include <emmintrin.h>
#endif

namespace qoify {

namespace {

constexpr std::uint8_t op_run = 0xC0;
constexpr std::uint32_t run_length_max_incl = 62;
constexpr std::uint8_t full_run = op_run | (run_length_max_incl - 1);

// Inside the encoder a pixel is one word: red in the low byte, then green,
// blue and alpha (255 for three channels). Equal pixels give equal words,
// and an RGB chunk is its tag followed by the word's low three bytes.
std::uint32_t load_le32(const std::uint8_t* bytes) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
    }
    return word;
}

void store_le32(std::uint8_t* bytes, std::uint32_t word) noexcept
{
    if constexpr (std::endian::native == std::endian::big) {
        word = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
    }
    std::memcpy(bytes, &word, sizeof word);
}

// Reads one pixel with a single 4-byte load; for three channels that load
// reaches one byte into the next pixel, so it is used only where one follows.
// Swapping blue and red is a byte swap and a shift.
template <int Channels>
std::uint32_t load_pixel_ahead(const std::uint8_t* bytes) noexcept
{
    const std::uint32_t bgra = load_le32(bytes);
    const std::uint32_t reversed = (bgra >> 24) | ((bgra >> 8) & 0xFF00) | ((bgra << 8) & 0xFF0000) | (bgra << 24);
    const std::uint32_t alpha = Channels == 4 ? bgra & 0xFF000000u : 0xFF000000u;
    return (reversed >> 8) | alpha;
}

// Reads one pixel byte by byte: safe for the last pixel of a buffer.
template <int Channels>
std::uint32_t load_pixel_exact(const std::uint8_t* bytes) noexcept
{
    const std::uint32_t alpha = Channels == 4 ? bytes[3] : 0xFFu;
    return bytes[2] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]} << 16 | alpha << 24;
}

// Byte-wise arithmetic on packed pixels: each byte wraps on its own.
constexpr std::uint32_t high_bits = 0x80808080u;

constexpr std::uint32_t bytewise_sub(std::uint32_t x, std::uint32_t y) noexcept
{
    return ((x | high_bits) - (y & ~high_bits)) ^ ((x ^ ~y) & high_bits);
}

constexpr std::uint32_t bytewise_add(std::uint32_t x, std::uint32_t y) noexcept
{
    return ((x & ~high_bits) + (y & ~high_bits)) ^ ((x ^ y) & high_bits);
}

// The chunk a pixel takes if it misses the index, as a little-endian word of
// up to four bytes (RGBA's fifth byte, alpha, is stored separately) and its
// length, plus its index position. It depends only on the pixel and the one
// before it, so the compiler vectorises a loop of these. Differences are
// taken byte-wise modulo 256 and biased, so that each range test is one
// mask test: a difference of -2..1 biased by 2 is 0..3.
struct chunk_candidates {
    std::uint32_t word;
    std::uint32_t length;
    std::uint32_t position;
};

// The pixel's index position, r * 3 + g * 5 + b * 7 + a * 11 modulo 64, in
// shifts and adds: the bytes above each component only add multiples of 256.
constexpr std::uint32_t index_position(std::uint32_t pixel) noexcept
{
    const std::uint32_t g_up = pixel >> 8, b_up = pixel >> 16, a_up = pixel >> 24;
    return ((pixel << 1) + pixel + (g_up << 2) + g_up + (b_up << 3) - b_up + (a_up << 3) + (a_up << 1) + a_up) & 63;
}

template <int Channels>
constexpr chunk_candidates candidate_chunk(std::uint32_t pixel, std::uint32_t previous) noexcept
{
    const std::uint32_t position = index_position(pixel);
    const std::uint32_t difference = bytewise_sub(pixel, previous);      // vr, vg, vb, va
    const std::uint32_t diff_biased = bytewise_add(difference, 0x020202); // vr + 2, vg + 2, vb + 2
    const std::uint32_t vg = (difference >> 8) & 0xFF;
    // vg_r + 8 in byte 0 and vg_b + 8 in byte 2.
    const std::uint32_t luma_biased = bytewise_add(bytewise_sub(difference, vg | vg << 16), 0x080008);
    const std::uint32_t vg_biased = (vg + 32) & 0xFF;

    // All-ones masks instead of branches.
    const auto mask = [](bool condition) { return 0u - static_cast<std::uint32_t>(condition); };
    const std::uint32_t same_alpha = Channels == 3 ? ~0u : mask(difference < 0x01000000u);
    const std::uint32_t diff = same_alpha & mask((diff_biased & 0xFCFCFC) == 0);
    const std::uint32_t luma = same_alpha & mask((luma_biased & 0xF000F0) == 0) & mask(vg_biased < 64);

    const std::uint32_t diff_word =
        0x40 | (diff_biased & 3) << 4 | ((diff_biased >> 8) & 3) << 2 | ((diff_biased >> 16) & 3);
    const std::uint32_t luma_word = 0x80 | vg_biased | (luma_biased & 0xF) << 12 | ((luma_biased >> 16) & 0xF) << 8;
    const std::uint32_t colour_word = (0xFFu - (same_alpha & 1)) | pixel << 8; // tag, red, green, blue
    const std::uint32_t colour_length = 5 - (same_alpha & 1);
    const auto select = [](std::uint32_t choose, std::uint32_t if_set, std::uint32_t otherwise) {
        return (if_set & choose) | (otherwise & ~choose);
    };
    return {select(diff, diff_word, select(luma, luma_word, colour_word)),
            select(diff, 1, select(luma, 2, colour_length)), position};
}

std::uint64_t load_u64(const std::uint8_t* bytes) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first of the 8 pixels from `block` that differs from the pixel before
// it, or 8 if none does. The block is compared with itself shifted back by
// one pixel, a word at a time; the lowest differing byte tells the pixel.
template <int Channels>
std::size_t first_change_in_block(const std::uint8_t* block) noexcept
{
    std::size_t first_byte = 8 * Channels;
    for (int word = Channels - 1; word >= 0; --word) {
        const std::uint64_t changed = load_u64(block + 8 * word) ^ load_u64(block + 8 * word - Channels);
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(changed) : std::countl_zero(changed);
        first_byte = changed != 0 ? static_cast<std::size_t>(8 * word + bit / 8) : first_byte;
    }
    return first_byte / Channels;
}

// The first pixel at or after `from` that differs from the one before it, or
// `count`: runs are skipped a block of 8 pixels at a time.
template <int Channels>
std::size_t end_of_run(const std::uint8_t* pixels, std::size_t from, std::size_t count) noexcept
{
    constexpr std::size_t block_pixels = 8;
    std::size_t i = from;
    while (i + block_pixels <= count) {
        const std::size_t change = first_change_in_block<Channels>(pixels + i * Channels);
        if (change < block_pixels) {
            return i + change;
        }
        i += block_pixels;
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

// Pixels are encoded a stretch at a time: first, for the whole stretch,
// the chunk each pixel would take on an index miss (no dependencies between
// pixels, so the compiler vectorises it); then, in order and without
// branches, the truly sequential part: short runs, the index and the output
// position. Long runs end a stretch and are skipped a block at a time.
constexpr std::size_t stretch_pixels_max = 64; // a multiple of the group size below
constexpr std::size_t long_run_min = 4;

template <int Channels>
class pixel_stretch {
public:
    // Loads pixels from `bytes` until `available` are read, the stretch is
    // full, or a long run starts. `previous` is the pixel before the first
    // and `open_run` the run still open before it. Returns the count loaded:
    // 0 if the first pixel repeats `previous`.
    std::size_t load(const std::uint8_t* bytes, std::size_t available, std::uint32_t previous,
                     std::uint32_t open_run) noexcept
    {
        pixels_[0] = previous;
        const std::size_t limit = std::min(available, stretch_pixels_max);
        // A 4-byte load of a three-channel pixel reads one byte past it, so
        // the last pixel of the buffer is read byte by byte.
        const std::size_t ahead = limit == available ? limit - 1 : limit;
        const std::uint32_t first = ahead > 0 ? load_pixel_ahead<Channels>(bytes) : load_pixel_exact<Channels>(bytes);
        if (first == previous) {
            return 0;
        }
        pixels_[1] = first;
        runs_before_[0] = open_run;
        std::uint32_t streak = 0; // pixels in a row that repeat the one before
        std::size_t k = 1;
        const auto take = [&](std::uint32_t pixel) {
            const std::uint32_t repeat = 0u - static_cast<std::uint32_t>(pixel == pixels_[k]);
            runs_before_[k] = streak & ~repeat;
            streak = (streak + 1) & repeat;
            pixels_[k + 1] = pixel;
            return streak == long_run_min;
        };
        for (; k < ahead; ++k) {
            if (take(load_pixel_ahead<Channels>(bytes + k * Channels))) {
                return end_before_long_run(k);
            }
        }
        if (k < limit) {
            if (take(load_pixel_exact<Channels>(bytes + k * Channels))) {
                return end_before_long_run(k);
            }
            ++k;
        }
        trailing_run_ = streak;
        return limit;
    }

    // A long run ends at pixel k: leave it to the block skipper. The stretch
    // ends with the pixel that the run repeats, so no run is left open.
    std::size_t end_before_long_run(std::size_t k) noexcept
    {
        trailing_run_ = 0;
        return k + 1 - long_run_min;
    }

    // The run still open after the loaded pixels.
    [[nodiscard]] std::uint32_t trailing_run() const noexcept { return trailing_run_; }

    // Encodes the `count` loaded pixels. A repeated pixel writes nothing; the
    // pixel after a short run first writes the run's chunk.
    std::uint8_t* encode(std::size_t count, std::uint32_t* index, std::uint8_t* out) noexcept
    {
        // Whole groups of lanes, so that short stretches need no scalar
        // tail; lanes past `count` compute values that are never used.
        for (std::size_t group = 0; group < count; group += group_pixels) {
#if QOIFY_SSE2
            prepare_four(group);
            prepare_four(group + 4);
#else
            for (std::size_t k = group; k < group + group_pixels; ++k) {
                prepare_one(k);
            }
#endif
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t pixel = pixels_[k + 1];
            const std::uint32_t position = positions_[k];
            const std::uint32_t hit = 0u - static_cast<std::uint32_t>(index[position] == pixel);
            // A repeated pixel follows the same pixel in this stretch, which
            // left itself in the index: storing it again changes nothing.
            index[position] = pixel;
            out[0] = static_cast<std::uint8_t>(run_bytes_[k]);
            out += run_lengths_[k];
            store_le32(out, (position & hit) | (miss_words_[k] & ~hit));
            if constexpr (Channels == 4) {
                out[4] = static_cast<std::uint8_t>(pixel >> 24); // RGBA's fifth byte; harmless otherwise
            }
            out += (hit_lengths_[k] & hit) | (miss_lengths_[k] & ~hit);
        }
        return out;
    }

    [[nodiscard]] std::uint32_t last(std::size_t count) const noexcept { return pixels_[count]; }

private:
    // The candidates and run bytes of pixel k, for the sequential pass.
    void prepare_one(std::size_t k) noexcept
    {
        const chunk_candidates chunk = candidate_chunk<Channels>(pixels_[k + 1], pixels_[k]);
        const std::uint32_t repeat = 0u - static_cast<std::uint32_t>(pixels_[k + 1] == pixels_[k]);
        run_bytes_[k] = op_run | (runs_before_[k] - 1);
        run_lengths_[k] = runs_before_[k] != 0;
        miss_words_[k] = chunk.word;
        miss_lengths_[k] = chunk.length & ~repeat;
        hit_lengths_[k] = 1 & ~repeat;
        positions_[k] = chunk.position;
    }

#if QOIFY_SSE2
    // prepare_one for pixels k to k + 3 at once: the same byte-wise
    // arithmetic, with SSE2's own byte adds and subtracts, and the hash as
    // multiply-adds of the components widened to 16 bits.
    void prepare_four(std::size_t k) noexcept
    {
        const auto load = [](const std::uint32_t* from) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        };
        const auto store = [](std::uint32_t* to, __m128i value) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value);
        };
        const auto all = [](std::uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); };
        const auto select = [](__m128i choose, __m128i if_set, __m128i otherwise) {
            return _mm_or_si128(_mm_and_si128(choose, if_set), _mm_andnot_si128(choose, otherwise));
        };
        const __m128i zero = _mm_setzero_si128();
        const __m128i pixel = load(&pixels_[k + 1]);
        const __m128i previous = load(&pixels_[k]);

        const __m128i difference = _mm_sub_epi8(pixel, previous);                 // vr, vg, vb, va
        const __m128i diff_biased = _mm_add_epi8(difference, all(0x020202));    // vr + 2, vg + 2, vb + 2, va
        const __m128i vg = _mm_and_si128(_mm_srli_epi32(difference, 8), all(0xFF));
        const __m128i luma_biased = // vg_r + 8, vg, vg_b + 8, va
            _mm_add_epi8(_mm_sub_epi8(difference, _mm_or_si128(vg, _mm_slli_epi32(vg, 16))), all(0x080008));
        const __m128i vg_biased = _mm_add_epi8(difference, all(0x2000)); // vg + 32 in byte 1
        // Each test also demands an unchanged alpha (byte 3 of 0).
        const __m128i diff = _mm_cmpeq_epi32(_mm_and_si128(diff_biased, all(0xFFFCFCFC)), zero);
        const __m128i luma = _mm_cmpeq_epi32(
            _mm_or_si128(_mm_and_si128(luma_biased, all(0xFFF000F0)), _mm_and_si128(vg_biased, all(0xC000))), zero);
        const __m128i same_alpha = _mm_cmpeq_epi32(_mm_and_si128(difference, all(0xFF000000)), zero);

        const __m128i diff_bits = _mm_and_si128(diff_biased, all(0x030303));
        const __m128i diff_word = _mm_or_si128(
            all(0x40), _mm_and_si128(_mm_or_si128(_mm_or_si128(_mm_slli_epi32(diff_bits, 4), _mm_srli_epi32(diff_bits, 6)),
                                                  _mm_srli_epi32(diff_bits, 16)),
                                     all(0x3F)));
        const __m128i luma_word = _mm_or_si128(
            _mm_or_si128(all(0x80), _mm_and_si128(_mm_srli_epi32(vg_biased, 8), all(0xFF))),
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(luma_biased, all(0xF)), 12),
                         _mm_and_si128(_mm_srli_epi32(luma_biased, 8), all(0xF00))));
        const __m128i alpha_changed_bit = _mm_andnot_si128(same_alpha, all(1));
        const __m128i colour_word = _mm_or_si128(_mm_slli_epi32(pixel, 8), _mm_add_epi32(all(0xFE), alpha_changed_bit));
        const __m128i colour_length = _mm_add_epi32(all(4), alpha_changed_bit);
        const __m128i word = select(diff, diff_word, select(luma, luma_word, colour_word));
        const __m128i length = select(diff, all(1), select(luma, all(2), colour_length));

        // r * 3 + g * 5 + b * 7 + a * 11 for each pixel, modulo 64.
        const __m128i weights = _mm_set_epi16(11, 7, 5, 3, 11, 7, 5, 3);
        const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pixel, zero), weights));
        const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pixel, zero), weights));
        const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                           _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i position = _mm_and_si128(sums, all(63));

        const __m128i repeat = _mm_cmpeq_epi32(pixel, previous);
        const __m128i runs_before = load(&runs_before_[k]);
        store(&run_bytes_[k], _mm_or_si128(all(op_run), _mm_sub_epi32(runs_before, all(1))));
        store(&run_lengths_[k], _mm_andnot_si128(_mm_cmpeq_epi32(runs_before, zero), all(1)));
        store(&miss_words_[k], word);
        store(&miss_lengths_[k], _mm_andnot_si128(repeat, length));
        store(&hit_lengths_[k], _mm_andnot_si128(repeat, all(1)));
        store(&positions_[k], position);
    }
#endif

    static constexpr std::size_t group_pixels = 8;
    using lanes = std::array<std::uint32_t, stretch_pixels_max>;
    std::array<std::uint32_t, stretch_pixels_max + 1> pixels_{}; // [0] is the pixel before the stretch
    lanes runs_before_{}; // the run a new pixel closes, or 0
    lanes run_bytes_;
    lanes run_lengths_;
    lanes miss_words_;
    lanes miss_lengths_;
    lanes hit_lengths_;
    lanes positions_;
    std::uint32_t trailing_run_ = 0;
};

// Writes the chunk for a pixel that is not in the index: DIFF, LUMA, RGB or
// RGBA, the first that can carry it, choosing by branches.
std::uint8_t* write_missed_pixel(std::uint8_t* out, std::uint32_t pixel, std::uint32_t previous) noexcept
{
    const auto wrapped = [](std::uint32_t now, std::uint32_t before) {
        return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(now - before)));
    };
    const int vr = wrapped(pixel, previous);
    const int vg = wrapped(pixel >> 8, previous >> 8);
    const int vb = wrapped(pixel >> 16, previous >> 16);
    const int vg_r = static_cast<std::int8_t>(static_cast<std::uint8_t>(vr - vg));
    const int vg_b = static_cast<std::int8_t>(static_cast<std::uint8_t>(vb - vg));
    if ((pixel ^ previous) >= 0x01000000u) {
        store_le32(out, 0xFF | pixel << 8);
        out[4] = static_cast<std::uint8_t>(pixel >> 24);
        return out + 5;
    }
    if (vr >= -2 && vr <= 1 && vg >= -2 && vg <= 1 && vb >= -2 && vb <= 1) {
        *out = static_cast<std::uint8_t>(0x40 | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2));
        return out + 1;
    }
    if (vg >= -32 && vg <= 31 && vg_r >= -8 && vg_r <= 7 && vg_b >= -8 && vg_b <= 7) {
        out[0] = static_cast<std::uint8_t>(0x80 | (vg + 32));
        out[1] = static_cast<std::uint8_t>((vg_r + 8) << 4 | (vg_b + 8));
        return out + 2;
    }
    store_le32(out, 0xFE | pixel << 8);
    return out + 4;
}

// Run-heavy content (short runs between single new pixels, as in gradients
// and text) is cheaper one new pixel at a time, choosing chunks by branches:
// there the chunk choice predicts well, and a stretch of one or two pixels
// costs more to set up than it saves. Runs are still skipped a block at a
// time. Encodes pixels [from, to) that way.
template <int Channels>
std::uint8_t* encode_one_by_one(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                std::uint8_t* out) noexcept
{
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t pixel = load_pixel_exact<Channels>(pixels + i * Channels);
        if (pixel == previous) {
            const std::size_t end = end_of_run<Channels>(pixels, i + 1, to);
            out = extend_run(out, run, end - i);
            i = end - 1;
            continue;
        }
        if (run > 0) {
            *out++ = static_cast<std::uint8_t>(op_run | (run - 1));
            run = 0;
        }
        const std::uint32_t position = index_position(pixel);
        if (index[position] == pixel) {
            *out++ = static_cast<std::uint8_t>(position);
        } else {
            index[position] = pixel;
            out = write_missed_pixel(out, pixel, previous);
        }
        previous = pixel;
    }
    return out;
}

// After a stretch this short, the next pixels go one by one.
constexpr std::size_t short_stretch_max_incl = 2;
constexpr std::size_t one_by_one_pixels = 256;

template <int Channels>
std::size_t encode_pixels(qoi_encoder::state& state, const std::uint8_t* pixels, std::size_t pixel_count,
                          std::uint8_t* out)
{
    std::uint8_t* const start = out;
    // Local copies: stores through the byte pointer `out` could otherwise
    // alias the state and force reloads.
    std::array<std::uint32_t, 64> index = state.index;
    std::uint32_t previous = state.previous;
    std::uint32_t run = state.run;
    pixel_stretch<Channels> stretch;
    std::size_t i = 0;
    while (i < pixel_count) {
        const std::size_t count = stretch.load(pixels + i * Channels, pixel_count - i, previous, run);
        if (count == 0) {
            // Pixel i repeats the previous one: a run, found a block at a time.
            const std::size_t end = i == 0 ? 1 : end_of_run<Channels>(pixels, i + 1, pixel_count);
            out = extend_run(out, run, end - i);
            i = end;
            continue;
        }
        out = stretch.encode(count, index.data(), out);
        run = stretch.trailing_run();
        previous = stretch.last(count);
        i += count;
        if (count <= short_stretch_max_incl) {
            const std::size_t end = std::min(pixel_count, i + one_by_one_pixels);
            out = encode_one_by_one<Channels>(pixels, i, end, index.data(), previous, run, out);
            i = end;
        }
    }
    state.index = index;
    state.previous = previous;
    state.run = run;
    return static_cast<std::size_t>(out - start);
}

// The index of the first byte that an incomplete last pixel would read: its
// red byte (offset 2) comes first, then green, blue and alpha.
std::uint64_t first_missing_byte(std::uint64_t length, std::uint8_t channels)
{
    const std::uint64_t last_pixel = length - length % channels;
    return last_pixel + 2 >= length ? last_pixel + 2 : last_pixel + 3;
}

} // namespace

qoi_encoder::qoi_encoder(std::uint8_t channels) : channels_(channels)
{
    if (channels != 3 && channels != 4) {
        throw std::invalid_argument("qoi_encoder: channels must be 3 or 4");
    }
}

std::uint64_t qoi_encoder::encode_bound(std::uint64_t pixel_count, std::uint8_t channels) noexcept
{
    // A run carried in from the previous piece may be closed here: one byte.
    return pixel_count * (channels + 1u) + 1;
}

std::size_t qoi_encoder::encode(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out)
{
    if (pixels.size() % channels_ != 0) {
        raise_index_failure(first_missing_byte(pixels.size(), channels_), pixels.size());
    }
    const std::size_t pixel_count = pixels.size() / channels_;
    if (out.size() < encode_bound(pixel_count, channels_)) {
        raise_index_failure(out.size(), out.size());
    }
    return channels_ == 3 ? encode_pixels<3>(state_, pixels.data(), pixel_count, out.data())
                          : encode_pixels<4>(state_, pixels.data(), pixel_count, out.data());
}

std::size_t qoi_encoder::finish(std::span<std::uint8_t> out)
{
    if (out.size() < finish_bound) {
        raise_index_failure(out.size(), out.size());
    }
    std::size_t written = 0;
    if (state_.run > 0) {
        out[written++] = static_cast<std::uint8_t>(op_run | (state_.run - 1));
        state_.run = 0;
    }
    std::memcpy(out.data() + written, qoi_end_marker.data(), qoi_end_marker.size());
    return written + qoi_end_marker.size();
}

} // namespace qoify
