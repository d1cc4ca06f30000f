/*
 * Allocates zeroed memory under a fixed size limit and passes it between owners by move; an
 * oversized request and a failed allocation raise the same failure.
 */
#include "shared/byte_buffer.hpp"

#include "shared/failure.hpp"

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
    // Must precede the allocation: below the limit, the size also fits a 32-bit size_t.
    check_byte_buffer_size(size);
    // calloc(0) may return null; ask for one byte so that data() is never null.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (bytes == nullptr) {
        raise_allocation_failure();
    }
    storage_.reset(bytes);
    size_ = static_cast<std::size_t>(size);
}

// The source is left with null data and size 0, so its spans are empty.
byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : storage_(std::move(other.storage_)),
      size_(std::exchange(other.size_, 0))
{
}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept
{
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

} // namespace qoify
