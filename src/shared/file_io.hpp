// Byte-stream files for reading: opening by a UTF-8 path on every platform,
// 64-bit positions, checked closes, and the existence test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace qoify {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Closes on destruction without checking: for paths that are already failing.
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens a regular file for binary reading. Anything else (a folder, a FIFO,
// a device, a socket) is refused at once, without waiting for a writer or
// consuming data. Raises a file failure that names the file and the reason.
[[nodiscard]] file_handle open_regular_file_for_reading(const std::string& path);

// Closes the file and raises "Could not close file `name'" if that fails.
void close_file(file_handle& file, const std::string& name);

// Moves to an absolute position; raises the enforcement failure if it cannot.
void seek_file(std::FILE* file, std::uint64_t position);

// The file's length in bytes, found by seeking to its end.
[[nodiscard]] std::uint64_t file_length(std::FILE* file);

// What a lookup of a name found: something (a file, a folder, ...), nothing
// (no such entry, or a file where a folder should be on the way), or a name
// that cannot be looked up (a folder on the way closed to the user, a loop
// of symbolic links, a name too long), with the system's error.
struct path_lookup {
    enum class outcome { exists, missing, unreachable };
    outcome found = outcome::missing;
    std::error_code error = {};
};

[[nodiscard]] path_lookup look_up_path(const std::string& path);

} // namespace qoify
