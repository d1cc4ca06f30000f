#include "shared/byte_buffer.hpp"

#include "shared/failure.hpp"

#include <cstring>
#include <utility>

namespace qoify {

void check_byte_buffer_size(std::uint64_t size)
{
    if (size >= byte_buffer_size_max_excl) {
        raise_allocation_failure();
    }
}

byte_buffer::byte_buffer(std::uint64_t size)
{
    check_byte_buffer_size(size);
    // calloc(0) may return null; ask for one byte so that data() is never null.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (bytes == nullptr) {
        raise_allocation_failure();
    }
    storage_.reset(bytes);
    size_ = static_cast<std::size_t>(size);
}

byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0))
{
}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept
{
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

std::uint8_t& byte_buffer::at(std::uint64_t index)
{
    if (index >= size_) {
        raise_index_failure(index, size_);
    }
    return storage_[static_cast<std::size_t>(index)];
}

std::uint8_t byte_buffer::at(std::uint64_t index) const
{
    if (index >= size_) {
        raise_index_failure(index, size_);
    }
    return storage_[static_cast<std::size_t>(index)];
}

void byte_buffer::resize(std::uint64_t new_size)
{
    if (new_size <= size_) {
        size_ = static_cast<std::size_t>(new_size);
        return;
    }
    byte_buffer grown(new_size);
    if (size_ > 0) {
        std::memcpy(grown.data(), data(), size_);
    }
    *this = std::move(grown);
}

} // namespace qoify
