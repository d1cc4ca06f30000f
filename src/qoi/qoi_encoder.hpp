// The QOI encoder: turns pixel bytes into the chunk stream that follows the
// file header, closed by the end marker. It does no input or output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace qoify {

inline constexpr std::array<std::uint8_t, 8> qoi_end_marker{0, 0, 0, 0, 0, 0, 0, 1};

namespace encoder {
struct encoder_state;
struct implementation;
} // namespace encoder

// One implementation of the encoder, for one instruction set. Every implementation
// writes the same bytes; they differ only in speed.
class encoder_implementation {
public:
    explicit encoder_implementation(const encoder::implementation& entry) noexcept : entry_(&entry) {}
    [[nodiscard]] std::string_view name() const noexcept;
    [[nodiscard]] const encoder::implementation& entry() const noexcept { return *entry_; }
    friend bool operator==(const encoder_implementation&, const encoder_implementation&) = default;

private:
    const encoder::implementation* entry_;
};

// The implementations this processor runs, in order of preference.
[[nodiscard]] const std::vector<encoder_implementation>& supported_encoder_implementations();

// The implementation qoi_encoder uses unless told otherwise: the first supported implementation
// that may be the default on this processor, decided once per run from
// what the processor reports (never by timing).
[[nodiscard]] encoder_implementation default_encoder_implementation();

// The encoder's working state. Pixel bytes come in blue, green, red (and
// alpha) order and may be fed in pieces of whole pixels: the index, the
// previous pixel and the open run carry over from one piece to the next.
class qoi_encoder {
public:
    // `channels` is 3 or 4; anything else is a programming error. The
    // default implementation is used (default_encoder_implementation()).
    explicit qoi_encoder(std::uint8_t channels);

    // With a chosen implementation, for tests and benchmarks; the processor must run it.
    qoi_encoder(std::uint8_t channels, encoder_implementation implementation);

    // Room encode() may use beyond its chunks: it stores 8 bytes at a time.
    static constexpr std::size_t store_slack = 8;

    // The most that encode() can write for `pixel_count` pixels: every pixel
    // a full RGB or RGBA chunk, the run carried in from the previous piece
    // closed, and store_slack. Only the chunks count in the returned length.
    [[nodiscard]] static std::uint64_t encode_bound(std::uint64_t pixel_count,
                                                    std::uint8_t channels) noexcept;
    // What finish() can write: the open run and the end marker.
    static constexpr std::size_t finish_bound = 1 + qoi_end_marker.size();

    // Encodes `pixels` into the start of `out`, which must hold encode_bound()
    // bytes. Returns the number of bytes written. A piece that is not a whole
    // number of pixels raises the index failure of its first missing byte.
    [[nodiscard]] std::size_t encode(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out);

    // Writes the open run, if any, and the end marker. Returns the count.
    [[nodiscard]] std::size_t finish(std::span<std::uint8_t> out);

    ~qoi_encoder();
    qoi_encoder(qoi_encoder&&) noexcept;
    qoi_encoder& operator=(qoi_encoder&&) noexcept;

private:
    std::uint8_t channels_;
    const encoder::implementation* implementation_;
    std::unique_ptr<encoder::encoder_state> state_;
};

} // namespace qoify
