/*
 * Picks the encoder implementation this processor can run and wraps it in a streaming interface.
 * The supported table entries are gathered once, and the first becomes the default unless a caller
 * passes its own choice to the constructor. encode() checks sizes, then hands the heap-held state
 * to the chosen implementation, so index, previous pixel and open run pass from piece to piece.
 * finish() must come after the last piece, since a run may still be open.
 */
#include "qoi/qoi_encoder.hpp"

#include "qoi/encoder/chunk_tags.hpp"
#include "qoi/encoder/implementation.hpp"
#include "shared/failure.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qoify {

namespace {

// Keeps the table's order, on which the choice of the default rests.
std::vector<encoder_implementation> detect_encoder_implementations()
{
    std::vector<encoder_implementation> implementations;
    for (const encoder::implementation& entry : encoder::implementation_table()) {
        if (entry.runs_here()) {
            implementations.emplace_back(entry);
        }
    }
    return implementations;
}

// The first supported: the table lists the fastest first.
encoder_implementation choose_default_implementation()
{
    return supported_encoder_implementations().front(); // the portable implementation always runs
}

// The index of the first byte that an incomplete last pixel would read: its
// red byte (offset 2) comes first, then green, blue and alpha.
std::uint64_t first_missing_byte(std::uint64_t length, std::uint8_t channels)
{
    // With 4 channels, 9 bytes give last_pixel 8 and index 10 (red); 11 bytes hold that red, so
    // the result is 11 (alpha).
    const std::uint64_t last_pixel = length - length % channels;
    return last_pixel + 2 >= length ? last_pixel + 2 : last_pixel + 3;
}

} // namespace

std::string_view encoder_implementation::name() const noexcept
{
    return entry_->name;
}

const std::vector<encoder_implementation>& supported_encoder_implementations()
{
    // Built on the first call only; later calls return the same vector, so references to it stay
    // valid.
    static const std::vector<encoder_implementation> implementations = detect_encoder_implementations();
    return implementations;
}

encoder_implementation default_encoder_implementation()
{
    static const encoder_implementation implementation = choose_default_implementation();
    return implementation;
}

qoi_encoder::qoi_encoder(std::uint8_t channels) : qoi_encoder(channels, default_encoder_implementation()) {}

qoi_encoder::qoi_encoder(std::uint8_t channels, encoder_implementation implementation)
    : channels_(channels),
      implementation_(&implementation.entry()),
      state_(std::make_unique<encoder::encoder_state>())
{
    if (channels != 3 && channels != 4) {
        throw std::invalid_argument("qoi_encoder: channels must be 3 or 4");
    }
    // Tested once here, because encode() calls through the pointer without asking again.
    if (!implementation.entry().runs_here()) {
        throw std::invalid_argument("qoi_encoder: this processor cannot run the chosen implementation");
    }
}

// Moving takes the state away, so a moved-from encoder must be assigned to before encode() or
// finish() is called.
qoi_encoder::~qoi_encoder() = default;
qoi_encoder::qoi_encoder(qoi_encoder&&) noexcept = default;
qoi_encoder& qoi_encoder::operator=(qoi_encoder&&) noexcept = default;

std::uint64_t qoi_encoder::encode_bound(std::uint64_t pixel_count, std::uint8_t channels) noexcept
{
    // A run carried in from the previous piece may be closed here: one byte.
    return pixel_count * (channels + 1u) + 1 + store_slack;
}

std::size_t qoi_encoder::encode(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out)
{
    if (pixels.size() % channels_ != 0) {
        raise_index_failure(first_missing_byte(pixels.size(), channels_), pixels.size());
    }
    const std::size_t pixel_count = pixels.size() / channels_;
    // Required even if the chunks turn out short: a store may write eight bytes and advance by
    // one.
    if (out.size() < encode_bound(pixel_count, channels_)) {
        raise_index_failure(out.size(), out.size());
    }
    return implementation_->encode(*state_, channels_, pixels.data(), pixel_count, out.data());
}

std::size_t qoi_encoder::finish(std::span<std::uint8_t> out)
{
    if (out.size() < finish_bound) {
        raise_index_failure(out.size(), out.size());
    }
    std::size_t written = 0;
    // The run is stored less one: 5 open pixels give length bits of 4.
    if (state_->run > 0) {
        out[written++] = static_cast<std::uint8_t>(encoder::op_run | (state_->run - 1));
        state_->run = 0;
    }
    std::memcpy(out.data() + written, qoi_end_marker.data(), qoi_end_marker.size());
    return written + qoi_end_marker.size();
}

} // namespace qoify
