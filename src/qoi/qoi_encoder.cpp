#include "qoi/qoi_encoder.hpp"

#include "qoi/encoder/chunk_rule.hpp"
#include "qoi/encoder/encoder_state.hpp"
#include "qoi/encoder/path_table.hpp"
#include "shared/failure.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qoify {

namespace {

std::vector<encoder_path> detect_encoder_paths()
{
    std::vector<encoder_path> paths;
    for (const encoder::path_entry& entry : encoder::path_table()) {
        if (entry.runs_here()) {
            paths.emplace_back(entry);
        }
    }
    return paths;
}

encoder_path choose_default_path()
{
    for (const encoder_path path : supported_encoder_paths()) {
        if (path.entry().default_here()) {
            return path;
        }
    }
    return supported_encoder_paths().back(); // the portable path always runs
}

// The index of the first byte that an incomplete last pixel would read: its
// red byte (offset 2) comes first, then green, blue and alpha.
std::uint64_t first_missing_byte(std::uint64_t length, std::uint8_t channels)
{
    const std::uint64_t last_pixel = length - length % channels;
    return last_pixel + 2 >= length ? last_pixel + 2 : last_pixel + 3;
}

} // namespace

std::string_view encoder_path::name() const noexcept
{
    return entry_->name;
}

const std::vector<encoder_path>& supported_encoder_paths()
{
    static const std::vector<encoder_path> paths = detect_encoder_paths();
    return paths;
}

encoder_path default_encoder_path()
{
    static const encoder_path path = choose_default_path();
    return path;
}

qoi_encoder::qoi_encoder(std::uint8_t channels) : qoi_encoder(channels, default_encoder_path()) {}

qoi_encoder::qoi_encoder(std::uint8_t channels, encoder_path path)
    : channels_(channels), path_(&path.entry()), state_(std::make_unique<encoder::encoder_state>())
{
    if (channels != 3 && channels != 4) {
        throw std::invalid_argument("qoi_encoder: channels must be 3 or 4");
    }
    const auto& supported = supported_encoder_paths();
    if (std::find(supported.begin(), supported.end(), path) == supported.end()) {
        throw std::invalid_argument("qoi_encoder: this processor cannot run the chosen path");
    }
}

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
    if (out.size() < encode_bound(pixel_count, channels_)) {
        raise_index_failure(out.size(), out.size());
    }
    return path_->encode(*state_, channels_, pixels.data(), pixel_count, out.data());
}

std::size_t qoi_encoder::finish(std::span<std::uint8_t> out)
{
    if (out.size() < finish_bound) {
        raise_index_failure(out.size(), out.size());
    }
    std::size_t written = 0;
    if (state_->run > 0) {
        out[written++] = static_cast<std::uint8_t>(encoder::op_run | (state_->run - 1));
        state_->run = 0;
    }
    std::memcpy(out.data() + written, qoi_end_marker.data(), qoi_end_marker.size());
    return written + qoi_end_marker.size();
}

} // namespace qoify
