// A zero-filled array of bytes that knows its length and stays below 2^31 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace qoify {

// Buffers stay below 2^31 bytes; a request for more is an allocation failure.
inline constexpr std::uint64_t byte_buffer_size_max_excl = std::uint64_t{1} << 31;

// Raises the allocation failure unless `size` is below byte_buffer_size_max_excl.
void check_byte_buffer_size(std::uint64_t size);

class byte_buffer {
public:
    byte_buffer() = default;
    // `size` zero bytes. Large buffers come from calloc, so pages that are
    // never written are never touched.
    explicit byte_buffer(std::uint64_t size);
    byte_buffer(byte_buffer&& other) noexcept;
    byte_buffer& operator=(byte_buffer&& other) noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::uint8_t* data() noexcept { return storage_.get(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return storage_.get(); }
    [[nodiscard]] std::span<std::uint8_t> bytes() noexcept { return {data(), size_}; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data(), size_}; }

private:
    struct free_deleter {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], free_deleter> storage_;
    std::size_t size_ = 0;
};

} // namespace qoify
