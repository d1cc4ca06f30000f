// Byte-stream files for reading: opening by a UTF-8 path on every platform,
// 64-bit positions, checked closes, and the existence test. What differs by
// system is in file_io_posix.cpp and file_io_windows.cpp (the `platform`
// functions below); the rest is written once in file_io.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace qoify {

// Paths travel through the program as UTF-8 strings; these convert them to
// and from the system's own form (UTF-16 on Windows).
[[nodiscard]] std::filesystem::path native_path(const std::string& utf8_path);
[[nodiscard]] std::string utf8_path(const std::filesystem::path& path);

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Closes on destruction without checking: for files whose run is already
// failing (a checked close is close_file()).
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens a regular file for binary reading. Anything else (a folder, a FIFO,
// a device, a socket) is refused at once, without waiting for a writer or
// consuming data. Raises a file failure that names the file and the reason.
[[nodiscard]] file_handle open_regular_file_for_reading(const std::string& path);

// Closes the file and raises "Could not close file `name'" if that fails.
void close_file(file_handle& file, const std::string& name);

// Moves to an absolute position; raises the I/O failure if it cannot.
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

// Which file an open file is, whatever names lead to it: its device and its
// number there (the volume's serial number and the file index on Windows).
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// The open file's identity, or nothing if the system cannot tell.
[[nodiscard]] std::optional<file_identity> identify_file(std::FILE* file) noexcept;

// What each system provides, in its own file.
namespace platform {

// An input file opened for binary reading, or why it was not: the
// system's error, or that the name is not a regular file (`directory` tells a
// folder from a FIFO, a device or a socket).
struct opened_input {
    file_handle file;
    std::error_code error;
    bool not_regular = false;
    bool directory = false;
    std::string untrusted_link_owner; // set where the name is another user's symbolic link: who owns it
    bool swapped = false;             // the entry changed between its look-up and its opening
};

// Never waits for a writer or consumes data: what is not a regular file is
// refused as it is found. A symbolic link at the name is followed only where
// the user or root owns it: another user's link could lead to any file the
// user can read, and send its pixels to a folder that user chose.
[[nodiscard]] opened_input open_input(const std::string& path);

// POSIX systems only: the same for `name` in the folder whose descriptor
// is `folder`.
[[nodiscard]] opened_input open_input_in_folder(int folder, const std::string& name);

// fseek and ftell with 64-bit positions.
[[nodiscard]] int seek(std::FILE* file, std::int64_t position, int origin) noexcept;
[[nodiscard]] std::int64_t tell(std::FILE* file) noexcept;

} // namespace platform

// The handle of an input the system opened, or the failure
// open_regular_file_for_reading() raises for it, naming `path`.
[[nodiscard]] file_handle take_opened_input(platform::opened_input opened, const std::string& path);

} // namespace qoify
