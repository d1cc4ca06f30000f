// Byte-stream files: opening by a UTF-8 path on every platform, 64-bit
// positions, and closes that are checked where data was written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace qoify {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Closes on destruction without checking: for paths that are already failing.
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// fopen() with a UTF-8 path. Returns null and leaves errno set on failure.
[[nodiscard]] file_handle open_file(const std::string& path, const char* mode);

// Creates `path` for writing, failing with EEXIST if anything has that name.
// On Windows the file may be deleted while open, so that an interrupted run
// can remove it.
[[nodiscard]] file_handle create_new_file(const std::string& path);

// The permission bits, owner and group of an existing file (POSIX; Windows
// has none to carry over).
struct file_access {
    unsigned mode = 0;
    long long owner = -1;
    long long group = -1;
};

// The access of the regular file at `path`, if there is one.
[[nodiscard]] std::optional<file_access> read_file_access(const std::string& path);

// Gives an open file the permission bits, and the owner and group where the
// process may set them. Best effort: a file system without permissions
// keeps its own.
void give_file_access(std::FILE* file, const file_access& access) noexcept;

// The type of the entry at `path` itself, not following a symbolic link:
// not_found if there is none, none (with `error` set) if it cannot be told.
[[nodiscard]] std::filesystem::file_type entry_type(const std::string& path, std::error_code& error);

// Closes the file and raises "Could not close file `name'" if that fails.
void close_file(file_handle& file, const std::string& name);

// Moves to an absolute position; raises the enforcement failure if it cannot.
void seek_file(std::FILE* file, std::uint64_t position);

// The file's length in bytes, found by seeking to its end.
[[nodiscard]] std::uint64_t file_length(std::FILE* file);

// Removes a file, ignoring failure: used to clean up after a failed run.
void remove_file_quietly(const std::string& path) noexcept;

// A path naming `name` in the directory that holds `path`.
[[nodiscard]] std::string sibling_path(const std::string& path, const std::string& name);

// Replaces `to` with `from`; returns the error, empty on success.
[[nodiscard]] std::error_code rename_file(const std::string& from, const std::string& to);

// Whether anything (a file, a directory, ...) has this name. A name that
// cannot be queried (denied access, an invalid name) counts as not existing.
[[nodiscard]] bool path_exists(const std::string& path);

[[nodiscard]] bool is_directory(const std::string& path);

// Whether the file carries Windows' read-only attribute (always false
// elsewhere, where permissions are enforced when the file is opened).
[[nodiscard]] bool has_read_only_attribute(const std::string& path);

} // namespace qoify
