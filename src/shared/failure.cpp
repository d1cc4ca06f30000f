/*
 * Builds the program's exceptions: each raise function composes a message, picks a kind and
 * throws, so control never returns to its caller. None of them tests a condition; that is done
 * before the call. System errors get their text in parentheses, and failures raised here carry no
 * hint.
 */
#include "shared/failure.hpp"

#include <cstring>
#include <utility>

namespace qoify {

std::string_view failure_kind_name(failure_kind kind) noexcept
{
    switch (kind) {
    case failure_kind::file: return "file";
    case failure_kind::memory: return "memory";
    case failure_kind::index: return "index";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

failure::failure(failure_kind kind, const std::string& message, std::string hint)
    : std::runtime_error(message),
      kind_(kind),
      hint_(std::move(hint))
{
}

std::string system_error_text(int error_number)
{
    // The program runs on one thread, so strerror's static buffer is safe here.
    return std::strerror(error_number);
}

void raise_file_failure(const std::string& message, int error_number)
{
    throw failure(failure_kind::file, message + " (" + system_error_text(error_number) + ")");
}

void raise_file_failure(const std::string& message, const std::error_code& error)
{
    // The text comes from the error's own category, which need not use errno numbers.
    throw failure(failure_kind::file, message + " (" + error.message() + ")");
}

void raise_io_failure(int error_number)
{
    // Error ENOSPC, for example, reads "Enforcement failed (No space left on device)" on Linux.
    raise_file_failure("Enforcement failed", error_number);
}

void raise_allocation_failure()
{
    throw failure(failure_kind::memory, "Memory allocation failed");
}

void raise_index_failure(std::uint64_t index, std::uint64_t length)
{
    throw failure(failure_kind::index, "index [" + std::to_string(index) +
                                           "] is out of bounds for array of length " +
                                           std::to_string(length));
}

} // namespace qoify
